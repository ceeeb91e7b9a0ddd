#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "Glimra/editor/imported_videos.h"
#include "Glimra/editor/timeline_editor.h"
#include "Glimra/editor_window/application_editor_view.h"
#include "Glimra/editor_window/composition_preview_view.h"
#include "Glimra/editor_window/editor_view.h"
#include "Glimra/model/app_settings.h"
#include "Glimra/model/project_manager.h"
#include "Glimra/preview/live_preview.h"
#include "platform/audio/pulse_audio_output.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/frame_view.h"
#include "platform/ui/qt_main_executor.h"
#include "tests/editor_window/editor_window_fixture.h"

// The editor window as the application opens it, on a camera take and a screen take loaded as an
// import loads them: the real live preview, player and sound output (the test services' PulseAudio
// null sink), the main queue on Qt's event loop and the wall clock. Tests drive it with QTest.
namespace glimra::editor_window::testing {

// Runs Qt's event loop (and with it the main queue) until `done` or the timeout; answers `done`.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) {
    // The answer that ended the wait: asked again, a state that comes and goes could say otherwise.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QTest::qWait(10);
    }
}

class LiveEditorWindow {
public:
    // An idle null sink renders two seconds at a time, so the first stream that connects plays only
    // after that. A stream that plays silence through the whole group keeps the sink at a short
    // latency, as a desktop's sound server running other programs would be.
    static void keepSinkAwake() {
        using namespace std::chrono_literals;
        if (!audio::PulseAudioOutput::serverAvailable(1000ms))
            return;
        auto opened = audio::PulseAudioOutput::open({});
        if (!opened)
            return;
        keeper() = std::move(opened.value());
        keeper()->start([](float* samples, int frames) { std::fill(samples, samples + 2 * frames, 0.0f); });
        keeper()->setPaused(false);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (keeper()->framesPlayed() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
    }
    static void releaseSink() { keeper().reset(); }

    // Loads the two files into a new project and opens the window on it; a failure is reported
    // through gtest and leaves `view` null.
    void open(const std::filesystem::path& folder, const std::filesystem::path& camera,
              const std::filesystem::path& screen, QSize size = {1400, 919}) {
        mainExecutor = std::make_unique<ui::QtMainExecutor>();
        dispatcher = std::make_unique<dispatch::RealDispatcher>(*mainExecutor);
        store = std::make_unique<model::ProjectManager>(*dispatcher, model::ProjectFolders(folder / "Movies"));
        settings = std::make_unique<model::AppSettings>(defaults, FolderLocations::underHome(folder / "home"));
        editor = std::make_shared<editor::TimelineEditor>(
            *dispatcher, model::TimelineProject::makeNew("End to end"),
            editor::TimelineEditorOptions{
                &notifications, [](const std::string&) { return std::optional<std::string>(); }, store.get()});
        // As the application does: the files are loaded before the window opens.
        bool loaded = false;
        editor::ImportedVideos videos;
        videos.cameraFile = model::Url::fileUrl(camera.string());
        videos.screenFile = model::Url::fileUrl(screen.string());
        editor->loadVideos(videos, [&loaded] { loaded = true; });
        ASSERT_TRUE(waitUntil([&] { return loaded; }));
        ASSERT_EQ(editor->currentProject().tracks.size(), 2u);

        window.reset(
            makeApplicationEditorView(editor, {*dispatcher, defaults, nullptr, *settings, store.get()}, {}, nullptr));
        view = qobject_cast<EditorView*>(window.get());
        ASSERT_NE(view, nullptr);
        window->resize(size);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return livePreview() && livePreview()->previewPlayer() && shownFrame(); }))
            << "the preview never showed a picture";
    }

    void close() {
        window.reset();
        view = nullptr;
        if (dispatcher)
            QTest::qWait(50);
        editor.reset();
    }

    preview::LivePreview* livePreview() const {
        return editor ? dynamic_cast<preview::LivePreview*>(editor->previewController()) : nullptr;
    }
    graphics::Frame shownFrame() const { return view->preview().frameView().currentFrame(); }
    // A build pending or running, or the player still rendering the picture of a seek: on a loaded
    // machine a render can take longer than the picture is watched for stillness.
    bool rebuilding() const {
        const preview::LivePreview* preview = livePreview();
        const preview::ComposedPreviewPlayer* player = preview ? preview->previewPlayer() : nullptr;
        return preview->hasPendingRebuild() || editor->isRebuildingPreview().value() ||
               (player && player->player().isPresenting());
    }

    NotificationCenter notifications;
    InMemoryUserDefaults defaults;
    std::unique_ptr<ui::QtMainExecutor> mainExecutor;
    std::unique_ptr<dispatch::RealDispatcher> dispatcher;
    std::unique_ptr<model::ProjectManager> store;
    std::unique_ptr<model::AppSettings> settings;
    std::shared_ptr<editor::TimelineEditor> editor;
    std::unique_ptr<QWidget> window;
    EditorView* view = nullptr;

private:
    static std::unique_ptr<audio::PulseAudioOutput>& keeper() {
        static std::unique_ptr<audio::PulseAudioOutput> kept;
        return kept;
    }
};

}  // namespace glimra::editor_window::testing
