#pragma once

// The editor window as the application opens it, for tests that use it as a user does: the real
// live preview, player and sound output (the test services' PulseAudio null sink), the real picture
// view, the main queue on Qt's event loop and the wall clock, on two movie files made for the test
// and loaded as an import loads them.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "Glimra/editor_window/application_editor_view.h"
#include "Glimra/editor_window/composition_preview_view.h"
#include "Glimra/editor_window/editor_bars.h"
#include "Glimra/editor_window/editor_view.h"
#include "Glimra/inspectors/inspector_controls.h"
#include "Glimra/inspectors/layout_inspector.h"
#include "Glimra/preview/live_preview.h"
#include "platform/audio/pulse_audio_output.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/foundation/enum_strings.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/frame_view.h"
#include "platform/ui/qt_main_executor.h"
#include "platform/ui/transport_button.h"
#include "tests/editor_window/editor_window_fixture.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::editor_window::testing {

using namespace std::chrono_literals;

inline constexpr size_t kPlayButton = 2;  // the transport's middle button

// The share of pixels that differ by more than a little in some channel; 1 for frames of
// different sizes or a missing frame.
inline double changedShare(const graphics::Frame& a, const graphics::Frame& b) {
    if (!a || !b || a.width() != b.width() || a.height() != b.height())
        return 1;
    size_t changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uint32_t* rowA = a.row(y);
        const uint32_t* rowB = b.row(y);
        for (int x = 0; x < a.width(); ++x) {
            for (int shift = 0; shift < 32; shift += 8) {
                const int da = static_cast<int>((rowA[x] >> shift) & 0xFF);
                const int db = static_cast<int>((rowB[x] >> shift) & 0xFF);
                if (std::abs(da - db) > 12) {
                    ++changed;
                    break;
                }
            }
        }
    }
    return static_cast<double>(changed) / (static_cast<double>(a.width()) * a.height());
}

// Runs Qt's event loop (and with it the main queue) until `done` or the timeout; answers `done`.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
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

class EditorEndToEndTest : public ::testing::Test {
protected:
    static constexpr double kClipSeconds = 8;  // the length of both clips

    // An idle null sink renders two seconds at a time, so the first stream that connects plays only
    // after that. A stream that plays silence through the whole group keeps the sink at a short
    // latency, as a desktop's sound server running other programs would be.
    static void SetUpTestSuite() {
        if (!audio::PulseAudioOutput::serverAvailable(1000ms))
            return;
        auto opened = audio::PulseAudioOutput::open({});
        if (!opened)
            return;
        keeper = std::move(opened.value());
        keeper->start([](float* samples, int frames) { std::fill(samples, samples + 2 * frames, 0.0f); });
        keeper->setPaused(false);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (keeper->framesPlayed() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
    }
    static void TearDownTestSuite() { keeper.reset(); }
    static inline std::unique_ptr<audio::PulseAudioOutput> keeper;

    void SetUp() override {
        application();
        if (!audio::PulseAudioOutput::serverAvailable(1000ms))
            GTEST_SKIP() << "Needs a PulseAudio server with a null sink (scripts/test starts one).";
        // Two files as long as each other, of different sizes, so that every arrangement shows
        // another picture; the frame number strip changes with every frame.
        const std::filesystem::path folder = glimra::testing::makeTempFolder("editor-e2e");
        const std::filesystem::path camera = folder / "camera.mov";
        const std::filesystem::path screen = folder / "screen.mov";
        ASSERT_EQ(glimra::testing::writeTestClip(camera, {.width = 320, .height = 240, .seconds = kClipSeconds}), "");
        ASSERT_EQ(glimra::testing::writeTestClip(screen,
                                                 {.width = 480, .height = 270, .seconds = kClipSeconds, .toneHz = 660}),
                  "");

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
        window->resize(1400, 919);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return livePreview() && livePreview()->previewPlayer() && shownFrame(); }))
            << "the preview never showed a picture";
        settle();
    }

    void TearDown() override {
        window.reset();
        if (dispatcher)
            QTest::qWait(50);
        editor.reset();
    }

    preview::LivePreview* livePreview() const {
        return dynamic_cast<preview::LivePreview*>(editor->previewController());
    }
    graphics::Frame shownFrame() const { return view->preview().frameView().currentFrame(); }
    double playhead() const { return editor->playback().currentTime().value(); }
    bool isPlaying() const { return editor->playback().isPlaying().value(); }
    void pressPlay() { QTest::mouseClick(&view->transportBar().button(kPlayButton), Qt::LeftButton); }
    // A key pressed as the window system delivers it: to the widget holding the keyboard, else to
    // the active window.
    static void pressKey(Qt::Key key) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_NE(target, nullptr) << "no window has the keyboard";
        QTest::keyClick(target, key);
    }

    // A build pending or running, or the player still rendering the picture of a seek: on a loaded
    // machine a render can take longer than the picture is watched for stillness.
    bool busy() {
        const preview::ComposedPreviewPlayer* player = livePreview()->previewPlayer();
        return livePreview()->hasPendingRebuild() || editor->isRebuildingPreview().value() ||
               (player && player->player().isPresenting());
    }

    // Waits until nothing is busy and the picture has stood still for a moment (paused).
    void settle() {
        waitUntil([&] { return !busy(); });
        graphics::Frame last = shownFrame().clone();
        for (int still = 0; still < 5;) {
            QTest::qWait(100);
            const graphics::Frame now = shownFrame();
            still = changedShare(now, last) == 0 && !busy() ? still + 1 : 0;
            last = now.clone();
        }
    }

    // Clicks the layout inspector's tile with the title, as a user does in the sidebar; false when
    // there is none.
    bool clickLayoutTile(const QString& title) {
        if (view->isSidebarCollapsed())
            view->toggleSidebar();
        for (auto* inspector : view->findChildren<inspectors::LayoutInspector*>()) {
            for (auto* tile : inspector->findChildren<inspectors::InspectorTile*>()) {
                if (tile->text() == title && tile->isEnabled()) {
                    tile->click();
                    return true;
                }
            }
        }
        return false;
    }
    static QString arrangementTitle(model::Arrangement arrangement) {
        return QString::fromStdString(std::string(enumToString(arrangement)));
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
};

}  // namespace glimra::editor_window::testing
