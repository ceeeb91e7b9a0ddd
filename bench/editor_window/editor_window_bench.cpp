// The editor window's two paint paths that run most: the preview, a 1080p frame drawn into
// 1600 x 900 with aspect fill, masked to three panels with a bezel and the picture-in-picture
// outline over a gradient background (goal: under 4 ms per paint on one core); and a zoom key, from
// the key command to the repainted timeline of the timeline benchmark's 500-clip project (goal:
// under 16 ms). The preview paint is also measured with a new frame at each paint, as in playback.
//
// Figures (taskset -c 3, one core, process time, load average 10-12 from other builds; main =
// 148ebcb, which drew the picture through Qt, and this change back to back, median of 3 twice):
// preview paint 2.76 and 2.70 ms before, 0.150 and 0.153 ms after; with a new frame at each paint
// 4.51 and 4.39 ms before, 1.88 and 2.99 ms after. Unpinned, before spread over Qt's threads
// (6.33 ms wall for 9.02 ms of processor time, 8.87 for 16.0 with new frames); after stays on the
// painting thread (0.16 ms; 2.04 ms wall for 1.98 ms with new frames). A new frame is scaled once
// into its panels over a kept copy of the background, the bezels and the outline come from a kept
// overlay, and Qt copies one opaque image.

#include <filesystem>
#include <memory>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/editor_window/core/editor_commands.h"
#include "Glimra/editor_window/preview_painter.h"
#include "Glimra/timeline_view/timeline_view.h"
#include "bench/timeline_view/long_project.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/notification_center.h"

namespace {

using namespace glimra;

graphics::Frame picture() {
    graphics::Frame frame = graphics::Frame::allocate(1920, 1080);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x)
            frame.row(y)[x] = 0xFF000000u | static_cast<uint32_t>(x * 255 / 1920) << 16 |
                              static_cast<uint32_t>(y * 255 / 1080) << 8 | 0x60;
    return frame;
}

editor_window::PreviewScene threePanelScene() {
    editor_window::PreviewScene scene;
    scene.area = {1600, 900};
    scene.canvas = {0, 0, 1600, 900};
    scene.content = scene.canvas;
    scene.kind = editor_window::PreviewContent::panelPlayer;
    model::PanelLayout layout;
    layout.renderSize = {1920, 1080};
    layout.panels = {{{{40, 40}, {1200, 1000}}, 24, false, 0, 0},
                     {{{1280, 40}, {600, 480}}, 18, true, 14, 30},
                     {{{1280, 560}, {600, 480}}, 18, true, 14, 30}};
    scene.panels = layout.scaledTo({1600, 900}).panels;
    scene.pip = model::PiPConfig{};
    scene.background.style = model::VideoBackground::BackgroundStyle::gradient;
    return scene;
}

void BM_PreviewPaint(benchmark::State& state) {
    bench::application();
    const graphics::Frame frame = picture();
    const editor_window::PreviewScene scene = threePanelScene();
    editor_window::PreviewPainter painter;
    QImage target(1600, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&target);
        painter.paint(p, scene, frame);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PreviewPaint)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// As above with a new frame at every paint, as in playback: the picture is scaled each time.
void BM_PreviewPaintNewFrame(benchmark::State& state) {
    bench::application();
    const graphics::Frame frames[] = {picture(), picture()};
    const editor_window::PreviewScene scene = threePanelScene();
    editor_window::PreviewPainter painter;
    QImage target(1600, 900, QImage::Format_ARGB32_Premultiplied);
    int index = 0;
    for (auto _ : state) {
        QPainter p(&target);
        painter.paint(p, scene, frames[index]);
        p.end();
        index = 1 - index;
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PreviewPaintNewFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_ZoomKeyToRepaintedTimeline(benchmark::State& state) {
    bench::application();
    dispatch::ManualDispatcher dispatcher;
    NotificationCenter notifications;
    model::ProjectManager store{dispatcher,
                                model::ProjectFolders(std::filesystem::temp_directory_path() /
                                                      ("glimra-editor-window-bench-" + Uuid::random().string()))};
    editor::TimelineEditor editor(
        dispatcher, bench::longProject(),
        editor::TimelineEditorOptions{&notifications, [](const std::string&) { return std::optional<std::string>(); },
                                      &store});
    editor.playback().duration().set(3600);
    editor.playback().seek(1800);
    dispatcher.drain();
    timeline_view::TimelineView view(editor, dispatcher);
    view.resize(1920, 200);
    view.show();
    QApplication::processEvents();
    bench::awaitWaveforms();
    editor_window::EditorCommandContext context{editor, [] { return std::optional<double>(1920); }};
    QImage target(1920, 200, QImage::Format_ARGB32_Premultiplied);
    bool in = true;
    for (auto _ : state) {
        editor_window::runEditorCommand(
            in ? editor_window::EditorCommand::zoomIn : editor_window::EditorCommand::zoomOut, context);
        in = !in;
        view.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_ZoomKeyToRepaintedTimeline)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
