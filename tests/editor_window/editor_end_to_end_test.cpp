// The editor window as the application opens it, used as a user uses it: the real live preview,
// player and sound output (the test services' PulseAudio null sink), the real picture view, the
// main queue on Qt's event loop and the wall clock, on two movie files made for the test and
// loaded as an import loads them. Each test drives the window with QTest and looks at what the
// user would see: the playhead, the play state and the picture shown.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <QApplication>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "Glimra/editor_window/application_editor_view.h"
#include "Glimra/editor_window/composition_preview_view.h"
#include "Glimra/editor_window/context_toolbar_button.h"
#include "Glimra/editor_window/editor_bars.h"
#include "Glimra/editor_window/editor_view.h"
#include "Glimra/inspectors/audio_rack_panel.h"
#include "Glimra/inspectors/inspector_controls.h"
#include "Glimra/inspectors/layout_inspector.h"
#include "Glimra/inspectors/rack_controls.h"
#include "Glimra/preview/live_preview.h"
#include "Glimra/timeline_view/timeline_view.h"
#include "platform/audio/pulse_audio_output.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/foundation/enum_strings.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/frame_view.h"
#include "platform/ui/qt_main_executor.h"
#include "platform/ui/time_display.h"
#include "platform/ui/transport_button.h"
#include "tests/editor_window/editor_window_fixture.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::editor_window::testing {
namespace {

using namespace std::chrono_literals;

constexpr size_t kPlayButton = 2;  // the transport's middle button

// The share of pixels that differ by more than a little in some channel; 1 for frames of
// different sizes or a missing frame.
double changedShare(const graphics::Frame& a, const graphics::Frame& b) {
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
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QTest::qWait(10);
    return done();
}

class EditorEndToEndTest : public ::testing::Test {
protected:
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
        ASSERT_EQ(glimra::testing::writeTestClip(camera, {.width = 320, .height = 240, .seconds = 8}), "");
        ASSERT_EQ(glimra::testing::writeTestClip(screen, {.width = 480, .height = 270, .seconds = 8, .toneHz = 660}),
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

    // Waits until no rebuild is pending and the picture has stood still for a moment (paused).
    void settle() {
        waitUntil([&] { return !livePreview()->hasPendingRebuild() && !editor->isRebuildingPreview().value(); });
        graphics::Frame last = shownFrame().clone();
        for (int still = 0; still < 5;) {
            QTest::qWait(100);
            const graphics::Frame now = shownFrame();
            still = changedShare(now, last) == 0 ? still + 1 : 0;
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

// Play for a second and a half of real time: the playhead moves by at least a second, the picture
// changes, and the transport shows the time.
TEST_F(EditorEndToEndTest, PlayMovesThePlayheadAndThePicture) {
    const graphics::Frame before = shownFrame().clone();
    const QString timeBefore = view->transportBar().currentTime().text();
    const double start = playhead();
    pressPlay();
    EXPECT_TRUE(isPlaying());
    QTest::qWait(1500);
    EXPECT_TRUE(isPlaying());
    EXPECT_GE(playhead(), start + 1.0) << "the playhead stood still while playing";
    EXPECT_GT(changedShare(shownFrame(), before), 0) << "the picture stood still while playing";
    EXPECT_NE(view->transportBar().currentTime().text(), timeBefore);

    pressPlay();
    EXPECT_TRUE(waitUntil([&] { return !isPlaying(); }));
}

// Each arrangement and the vertical canvas, chosen in the sidebar while paused, change the picture.
TEST_F(EditorEndToEndTest, EachArrangementShowsAnotherPicture) {
    std::vector<QString> steps = {arrangementTitle(model::Arrangement::fullscreen),
                                  arrangementTitle(model::Arrangement::sideBySide), QStringLiteral("Vertical")};
    // The first step must change something: start from the other arrangement.
    if (editor->currentProject().layout.arrangement == model::Arrangement::fullscreen)
        std::swap(steps[0], steps[1]);
    std::vector<graphics::Frame> seen = {shownFrame().clone()};
    for (const QString& step : steps) {
        SCOPED_TRACE(step.toStdString());
        ASSERT_TRUE(clickLayoutTile(step));
        EXPECT_TRUE(waitUntil([&] { return changedShare(shownFrame(), seen.back()) > 0.05; }, 15s))
            << "the picture did not change";
        settle();
        EXPECT_GT(changedShare(shownFrame(), seen.back()), 0.05);
        seen.push_back(shownFrame().clone());
    }
}

// An edit while playing (a split, which builds a new player) keeps playing: the playhead and the
// picture go on moving and the button still says Pause.
TEST_F(EditorEndToEndTest, AnEditWhilePlayingKeepsPlaying) {
    pressPlay();
    ASSERT_TRUE(waitUntil([&] { return playhead() >= 0.5; }, 10s));
    const preview::ComposedPreviewPlayer* playerBefore = livePreview()->previewPlayer();
    const model::TimelineClip clip = editor->currentProject().tracks[0].clips[0];
    editor->splitClip(clip.id, playhead() + 0.5);
    ASSERT_TRUE(waitUntil([&] { return livePreview()->previewPlayer() != playerBefore; }, 15s))
        << "the split built no new player";
    const double atSwap = playhead();
    const graphics::Frame frameAtSwap = shownFrame().clone();
    QTest::qWait(1500);
    EXPECT_TRUE(isPlaying());
    EXPECT_EQ(livePreview()->previewPlayer()->rate(), 1);
    EXPECT_GE(playhead(), atSwap + 1.0) << "the new player does not play";
    EXPECT_GT(changedShare(shownFrame(), frameAtSwap), 0);
}

// Undo puts back the picture of the restored project: deleting the screen clip changes the picture,
// undo shows the one from before.
TEST_F(EditorEndToEndTest, UndoShowsTheRestoredPicture) {
    const graphics::Frame before = shownFrame().clone();
    const Uuid screenClip = editor->currentProject().tracks[1].clips[0].id;
    editor->selectedClipId().set(screenClip);
    editor->unlinkClip();  // the camera's clip stays
    editor->deleteClip(screenClip);
    ASSERT_TRUE(waitUntil([&] { return changedShare(shownFrame(), before) > 0.05; }, 15s))
        << "the delete did not change the picture";
    settle();
    const graphics::Frame deleted = shownFrame().clone();

    editor->undo();
    EXPECT_TRUE(waitUntil([&] { return changedShare(shownFrame(), before) < 0.01; }, 15s))
        << "the picture after undo is not the one before the delete";
    EXPECT_GT(changedShare(shownFrame(), deleted), 0.05);
}

// The audio rack opened from the toolbar, as a user opens it, in the window at its opening size:
// the preview keeps a usable picture, the rack lies between it and the timeline, and its cards show
// their full width and scroll only downwards.
TEST_F(EditorEndToEndTest, TheAudioRackFitsTheWindowAtItsOpeningSize) {
    ASSERT_EQ(window->size(), QSize(1400, 919));
    QTest::mouseClick(view->clipContextToolbar().button(QStringLiteral("Audio")), Qt::LeftButton);
    QWidget* panel = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            panel = view->inlinePanel();
            return panel && panel->findChild<QPropertyAnimation*>() == nullptr;
        },
        5s))
        << "the audio panel did not open";
    QTest::qWait(100);  // the layout after the panel's last step
    EXPECT_GE(view->preview().height(), 200);
    EXPECT_LE(panel->geometry().bottom(), view->timeline().geometry().top());

    auto* rack = panel->findChild<inspectors::AudioRackPanel*>();
    ASSERT_NE(rack, nullptr);
    QScrollArea& sections = rack->sectionsScrollArea();
    EXPECT_FALSE(sections.horizontalScrollBar()->isVisible());
    int lowest = 0;
    int cards = 0;
    for (QWidget* child : sections.widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!dynamic_cast<inspectors::RackSectionCard*>(child))
            continue;
        ++cards;
        EXPECT_LE(child->geometry().right(), sections.viewport()->width());
        lowest = std::max(lowest, child->geometry().bottom());
    }
    EXPECT_EQ(cards, 4);
    EXPECT_GE(sections.verticalScrollBar()->maximum() + sections.viewport()->height(), lowest);
}

}  // namespace
}  // namespace glimra::editor_window::testing
