// The audio rack's interactive paths on one core, offscreen:
// - one knob drag event end to end (setter, project publication, hot swap, repaint of the knob and
//   the equaliser curve): target under 5 ms;
// - one meter tick (the three meters and the status pill repainted): target under 1 ms;
// - a full paint of the 1630 px rack into an image: target under 8 ms.
#include <memory>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <benchmark/benchmark.h>

#include "Glimra/inspectors/audio_dial.h"
#include "Glimra/inspectors/audio_meters.h"
#include "Glimra/inspectors/audio_rack_panel.h"
#include "Glimra/inspectors/rack_controls.h"
#include "Glimra/inspectors/rack_header_controls.h"
#include "bench/support/offscreen_widgets.h"
#include "tests/inspectors/rack_harness.h"

namespace glimra::inspectors {
namespace {

struct Rack : testing::RackHarness {
    Rack() {
        testing::FakeProject project;
        for (int i = 0; i < 3; ++i)
            project.tracks.push_back({Uuid::random(), model::TrackType::primary, false, 1});
        open(project, QSize(1640, 380));
    }
};

void renderInto(QWidget& widget, QImage& image) {
    QPainter painter(&image);
    widget.render(&painter);
}

void BM_KnobDragEvent(benchmark::State& state) {
    Rack rack;
    RackKnobCell& cell = rack.panel_->knobCell(RackKnob::lowGain);
    AudioDial& dial = cell.dial();
    QImage knobImage(cell.size(), QImage::Format_ARGB32_Premultiplied);
    QImage curveImage(rack.panel_->eqCurveMeter().size(), QImage::Format_ARGB32_Premultiplied);
    const QPointF centre = QRectF(dial.rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, dial.mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&dial, &press);
    int step = 0;
    for (auto _ : state) {
        // Alternate up and down so every event changes the stored value.
        const QPointF at = centre - QPointF(0, (++step % 40) - 20);
        QMouseEvent move(QEvent::MouseMove, at, dial.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dial, &move);
        renderInto(cell, knobImage);
        renderInto(rack.panel_->eqCurveMeter(), curveImage);
    }
    state.counters["swaps"] = rack.preview_.swaps;
}
BENCHMARK(BM_KnobDragEvent)->Unit(benchmark::kMicrosecond);

void BM_MeterTick(benchmark::State& state) {
    Rack rack;
    std::vector<std::pair<QWidget*, QImage>> painted;
    for (QWidget* widget : std::initializer_list<QWidget*>{&rack.panel_->signalMeter(), &rack.panel_->compressorMeter(),
                                                           &rack.panel_->eqCurveMeter(), &rack.panel_->statusPill()})
        painted.emplace_back(widget, QImage(widget->size(), QImage::Format_ARGB32_Premultiplied));
    int tick = 0;
    for (auto _ : state) {
        ++tick;
        const double level = (tick % 100) / 100.0;
        rack.meters_->levels().set({level, level * 0.8, level * 10, true, "Live Meter"});
        for (auto& [widget, image] : painted)
            renderInto(*widget, image);
    }
}
BENCHMARK(BM_MeterTick)->Unit(benchmark::kMicrosecond);

void BM_FullRackPaint(benchmark::State& state) {
    Rack rack;
    QWidget& rackRow = *rack.panel_->sectionsScrollArea().widget();
    QImage image(rackRow.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        renderInto(rackRow, image);
    state.counters["width"] = rackRow.width();
}
BENCHMARK(BM_FullRackPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace glimra::inspectors

int main(int argc, char** argv) {
    return glimra::bench::runWidgetBenchmarks(argc, argv);
}
