// The recorder window's repaints on one core, offscreen:
// - the take's running time changes: only its label is repainted; target under 0.5 ms;
// - a full repaint of the recorder screen: target under 4 ms.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "Glimra/app/content_view_widget.h"
#include "Glimra/app/recorder_screen.h"
#include "Glimra/app/takes_section.h"
#include "bench/support/offscreen_widgets.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/user_defaults.h"
#include "tests/app/core/scripted_recorder_engine.h"

namespace glimra::app {
namespace {

std::filesystem::path benchFolder() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal. When it returns null, the general temporary folder is used.
    char pattern[] = "/tmp/glimra-bench-app-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}

// A recorder window recording its second take, shown offscreen.
struct Recorder {
    Recorder() {
        // The engine's state is set before the view is built, so the first layout already shows a
        // take in progress.
        engine.sessionActive.set(true);
        engine.segments.set({testing::takeNumbered(1)});
        engine.recording.set(true);
        view = std::make_unique<ContentView>(ContentView::Dependencies{
            dispatcher,
            engine,
            settings,
            store,
            appState,
            [this](model::TimelineProject project) {
                return std::make_shared<editor::TimelineEditor>(dispatcher, std::move(project),
                                                                editor::TimelineEditorOptions{nullptr, {}, &store});
            },
            {}});
        view->appeared.set(true);
        widget = std::make_unique<ContentViewWidget>(*view, updater, placeholderEditorViewFactory());
        widget->show();
        QApplication::processEvents();
    }
    // The widget was built on `*view` and `updater`, so it goes before them. The view follows,
    // ahead of the members it was given.
    ~Recorder() { widget.reset(); }

    // Declaration order matters here: `settings` is built from `defaults` and `home`, and `store`
    // from `dispatcher` and `home`.
    dispatch::ManualDispatcher dispatcher;
    testing::ScriptedRecorderEngine engine;
    std::filesystem::path home = benchFolder();
    InMemoryUserDefaults defaults;
    model::AppSettings settings{defaults, FolderLocations::underHome(home)};
    model::ProjectManager store{dispatcher, model::ProjectFolders(home / "movies")};
    AppState appState;
    UpdaterManager updater{std::make_unique<NoUpdaterBackend>()};
    std::unique_ptr<ContentView> view;
    std::unique_ptr<ContentViewWidget> widget;
};

void BM_RunningTimeChange(benchmark::State& state) {
    Recorder recorder;
    int seconds = 0;
    for (auto _ : state) {
        ++seconds;
        char text[16];
        // The minutes wrap at 100 to keep two digits: 75 gives 01:15 and 6000 gives 00:00 again.
        // Consecutive texts differ, so every pass has a label to repaint.
        std::snprintf(text, sizeof text, "%02d:%02d", (seconds / 60) % 100, seconds % 60);
        recorder.engine.duration.set(text);
        QApplication::processEvents();  // the repaint of what changed
    }
}
BENCHMARK(BM_RunningTimeChange)->Unit(benchmark::kMicrosecond);

void BM_FullRecorderRepaint(benchmark::State& state) {
    Recorder recorder;
    RecorderScreen& screen = *recorder.widget->recorderScreen();
    // Sized after the constructor has shown the window and run its events, so the screen has its
    // laid-out size.
    QImage image(screen.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The painter lives for one pass, so beginning and ending it is part of the figure.
        // render() paints the screen and its children into the image whether or not anything
        // changed.
        QPainter painter(&image);
        screen.render(&painter);
    }
}
BENCHMARK(BM_FullRecorderRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace glimra::app

int main(int argc, char** argv) {
    return glimra::bench::runWidgetBenchmarks(argc, argv);
}
