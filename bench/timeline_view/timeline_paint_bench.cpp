// Painting the timeline offscreen, 1920 points wide, for a 60-minute project with 500 clips on
// three tracks and every lane shown: a whole paint at zoom 0.05, 1 and 3 (goal: under 8 ms), and a
// playback tick, which moves the time without rebuilding the lanes (goal: under 2 ms). The lanes
// keep what they drew: a repaint copies it, and the cold paint measures drawing it all afresh, as
// after an edit or a zoom.

#include <filesystem>
#include <memory>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/timeline_view/tiled_lane.h"
#include "Glimra/timeline_view/timeline_view.h"
#include "bench/timeline_view/lane_content.h"
#include "bench/timeline_view/long_project.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/uuid.h"

namespace {

using namespace glimra;

struct Timeline {
    dispatch::ManualDispatcher dispatcher;
    NotificationCenter notifications;
    // The editor's project store, in a Movies folder of the benchmark's own under the temporary folder.
    model::ProjectManager store{dispatcher,
                                model::ProjectFolders(std::filesystem::temp_directory_path() /
                                                      ("glimra-timeline-bench-" + Uuid::random().string()))};
    std::unique_ptr<editor::TimelineEditor> editor;
    std::unique_ptr<timeline_view::TimelineView> view;

    explicit Timeline(double zoom) {
        editor = std::make_unique<editor::TimelineEditor>(
            dispatcher, bench::longProject(),
            editor::TimelineEditorOptions{&notifications,
                                          [](const std::string&) { return std::optional<std::string>(); }, &store});
        editor->playback().duration().set(3600);
        editor->playback().zoomLevel().set(zoom);
        editor->playback().seek(1800);
        dispatcher.drain();
        view = std::make_unique<timeline_view::TimelineView>(*editor, dispatcher);
        view->resize(1920, 520);
        view->show();
        QApplication::processEvents();
        bench::awaitWaveforms();
    }
};

void BM_TimelinePaint(benchmark::State& state) {
    bench::application();
    Timeline timeline(state.range(0) / 100.0);
    QImage target(1920, 520, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        timeline.view->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_TimelinePaint)->Arg(5)->Arg(100)->Arg(300)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_TimelinePaintCold(benchmark::State& state) {
    bench::application();
    Timeline timeline(state.range(0) / 100.0);
    QImage target(1920, 330, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (QWidget* lane : timeline.view->lanes())
            if (auto* tiled = dynamic_cast<timeline_view::TiledLane*>(lane))
                tiled->invalidate();
        timeline.view->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_TimelinePaintCold)->Arg(5)->Arg(100)->Arg(300)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// One lane at a time, drawn afresh over the part of it on screen, to see where a paint's time goes.
void BM_LanePaint(benchmark::State& state) {
    bench::application();
    Timeline timeline(state.range(0) / 100.0);
    const auto& lanes = timeline.view->lanes();
    if (static_cast<size_t>(state.range(1)) >= lanes.size()) {
        state.SkipWithError("no such lane");
        return;
    }
    QWidget* lane = lanes[state.range(1)];
    auto* tiled = dynamic_cast<timeline_view::TiledLane*>(lane);
    state.SetLabel(tiled ? "tiled" : "untiled");
    const QRegion visible(QRect(lane->mapFrom(timeline.view.get(), QPoint(0, 0)).x(), 0, 1920, lane->height()));
    QImage target(1920, lane->height(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        if (tiled)
            tiled->invalidate();
        lane->render(&target, QPoint(), visible);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_LanePaint)
    ->ArgsProduct({{5, 300}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_PlaybackTick(benchmark::State& state) {
    bench::application();
    Timeline timeline(1.0);
    double time = 1800;
    for (auto _ : state) {
        time += 1.0 / 30;
        timeline.editor->playback().currentTime().set(time);  // scrolls; the lanes stay
        QApplication::processEvents();                        // paints what the scroll exposed
    }
}
BENCHMARK(BM_PlaybackTick)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
