// The canvas export sheet's interactive paths on one core, offscreen:
// - BM_CardTap: one tap on a format card end to end (the picker's rule, the sheet's new state, the
//   refreshed looks) and a repaint of the picker with its ten cards into an image: target under 16 ms;
// - BM_ProgressReport: one progress report posted from an export thread, then the main thread's
//   part (the queued store, the new state, the refreshed row) and a repaint of that row: target
//   under 1 ms. Only the main thread's part is timed.
#include <chrono>
#include <memory>
#include <thread>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "Glimra/smart_canvas/canvas_export_progress_view.h"
#include "Glimra/smart_canvas/canvas_format_card.h"
#include "Glimra/smart_canvas/canvas_picker_view.h"
#include "Glimra/smart_canvas/canvas_pill_button.h"
#include "Glimra/smart_canvas/smart_canvas_export_dialog.h"
#include "bench/support/offscreen_widgets.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/user_defaults.h"

namespace glimra::smart_canvas {
namespace {

// The sheet shown over a project with one recording; the folder choice answers at once and the
// exports are never run.
struct OpenSheet : CanvasBatchDialogs {
    OpenSheet() {
        model::TimelineTrack track;
        model::TimelineClip clip;
        clip.sourceURL = model::Url::fileUrl("/media/take.mp4");
        clip.endTime = 2;
        track.clips.push_back(clip);
        project.tracks = {track};
        settings.setCanvasSelectedFormats({CanvasFormat::youtube, CanvasFormat::tiktok, CanvasFormat::twitter});
        SmartCanvasExportSheet::Services services;
        services.project = [this]() -> const model::TimelineProject& { return project; };
        services.settings = &settings;
        services.dispatcher = &dispatcher;
        services.exporter = [](CanvasRenderRequest, std::filesystem::path, auto, auto) {};
        services.dialogs = std::shared_ptr<CanvasBatchDialogs>(this, [](CanvasBatchDialogs*) {});
        sheet = SmartCanvasExportSheet::make(std::move(services));
        dialog = std::make_unique<SmartCanvasExportDialog>(sheet);
        dialog->show();
        QApplication::processEvents();
    }

    std::optional<std::filesystem::path> chooseFolder(std::string_view) override { return "/nonexistent/exports"; }
    void alert(AlertStyle, std::string_view, std::string_view) override {}
    void revealFolder(const std::filesystem::path&) override {}

    InMemoryUserDefaults store;
    model::AppSettings settings{store, FolderLocations::underHome("/nonexistent/home")};
    dispatch::ManualDispatcher dispatcher;
    model::TimelineProject project;
    std::shared_ptr<SmartCanvasExportSheet> sheet;
    std::unique_ptr<SmartCanvasExportDialog> dialog;
};

void renderInto(QWidget& widget, QImage& image) {
    QPainter painter(&image);
    widget.render(&painter);
}

void BM_CardTap(benchmark::State& state) {
    OpenSheet open;
    CanvasPickerView& picker = open.dialog->picker();
    CanvasFormatCard& card = *picker.cards().at(5);
    QImage image(picker.size() * picker.devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        card.click();  // toggles the format, so every tap changes the state
        renderInto(picker, image);
    }
    state.counters["cards"] = static_cast<double>(picker.cards().size());
}
BENCHMARK(BM_CardTap)->Unit(benchmark::kMicrosecond);

void BM_ProgressReport(benchmark::State& state) {
    OpenSheet open;
    open.dialog->exportButton().click();
    QApplication::processEvents();  // lays out the new rows
    CanvasProgressRow& row = *open.dialog->progressView().rows().at(0);
    QImage image(row.size() * row.devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        const double fraction = (++step % 1000) / 1000.0;
        std::thread exportThread([&] { open.sheet->onExportProgress(row.format(), fraction); });
        exportThread.join();
        const auto start = std::chrono::steady_clock::now();
        open.dispatcher.drainMain();
        renderInto(row, image);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["rows"] = static_cast<double>(open.dialog->progressView().rows().size());
}
BENCHMARK(BM_ProgressReport)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace glimra::smart_canvas

int main(int argc, char** argv) {
    return glimra::bench::runWidgetBenchmarks(argc, argv);
}
