/*
 * Opens the editor's window through makeApplicationEditorView, the way the application does, and
 * checks how the view, the editor and the preview are tied together. Each test builds its own
 * store, settings, audio devices and manual dispatcher, then gives them to the view along with a
 * shared editor that outlives it. Changes to the project reach the panels through work queued on
 * the dispatcher, so a test drains it before reading a widget. The view is destroyed before the
 * objects it was given.
 */
#include <algorithm>
#include <memory>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <gtest/gtest.h>

#include "Glimra/editor_window/application_editor_view.h"
#include "Glimra/editor_window/editor_view.h"
#include "Glimra/inspectors/auto_zoom_inspector.h"
#include "Glimra/inspectors/background_inspector.h"
#include "Glimra/inspectors/inline_effects_panel.h"
#include "Glimra/inspectors/layout_inspector.h"
#include "Glimra/preview/live_preview.h"
#include "platform/audio/audio_device_list.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/user_defaults.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor_window/editor_window_fixture.h"
#include "tests/support/test_environment.h"

namespace glimra::editor_window::testing {
namespace {

template <typename Panel>
bool holds(QWidget& view) {
    // The search covers the whole tree below the view, not just its direct children. It asks for
    // plain widgets and sorts them out by dynamic_cast, which works for a panel class whether or
    // not it declares Q_OBJECT.
    const auto children = view.findChildren<QWidget*>();
    return std::any_of(children.begin(), children.end(), [](QWidget* w) { return dynamic_cast<Panel*>(w); });
}

// The window as the application opens it: a live preview playing into the window's picture, the
// real side panels in place of placeholders, and the preview let go before the window's picture.
TEST(ApplicationEditorViewTest, OpensWithTheLivePreviewAndThePanelsAndLetsThePreviewGoFirst) {
    // Qt needs its application object before the first widget is made.
    application();
    dispatch::ManualDispatcher dispatcher;
    NotificationCenter notifications;
    // Projects and settings are placed under a temporary home, apart from the folders of the user
    // running the test.
    const std::filesystem::path home = glimra::testing::makeTempFolder("home");
    model::ProjectManager store(dispatcher, model::ProjectFolders(home / "Movies"));
    InMemoryUserDefaults defaults;
    model::AppSettings settings(defaults, FolderLocations::underHome(home));
    audio::FixedAudioDeviceList devices;
    model::TimelineProject project = model::TimelineProject::makeNew("Talk");
    project.tracks = {makeTrack(model::TrackType::primary, {makeClip(0, 4)})};
    auto editor = std::make_shared<editor::TimelineEditor>(
        dispatcher, std::move(project),
        editor::TimelineEditorOptions{&notifications, [](const std::string&) { return std::optional<std::string>(); },
                                      &store});

    int closes = 0;
    // The view gets no parent, so the unique_ptr is its only owner and can destroy it at a chosen
    // moment below.
    std::unique_ptr<QWidget> view(makeApplicationEditorView(
        editor, {dispatcher, defaults, &devices, settings, &store}, [&closes] { ++closes; }, nullptr));
    ASSERT_NE(view, nullptr);
    EXPECT_NE(dynamic_cast<preview::LivePreview*>(editor->previewController()), nullptr);
    EXPECT_TRUE(holds<inspectors::LayoutInspector>(*view));
    EXPECT_TRUE(holds<inspectors::AutoZoomInspector>(*view));
    EXPECT_TRUE(holds<inspectors::BackgroundInspector>(*view));

    // The editor is still held here, so it can be asked whether the preview was detached along
    // with the view.
    view.reset();
    EXPECT_EQ(editor->previewController(), nullptr);
    // Work still queued when the view went runs now. Destroying the view must not count as a
    // request to close, neither at once nor through that work.
    dispatcher.drain();
    EXPECT_EQ(closes, 0);
}

// The effects panel's "PiP" card follows the tracks while the panel is open: dimmed with one track
// of clips, lit once a second track holds one, dimmed again when it empties.
TEST(ApplicationEditorViewTest, EffectsPanelPiPCardFollowsTheTracksWithClips) {
    application();
    dispatch::ManualDispatcher dispatcher;
    NotificationCenter notifications;
    const std::filesystem::path home = glimra::testing::makeTempFolder("home");
    model::ProjectManager store(dispatcher, model::ProjectFolders(home / "Movies"));
    InMemoryUserDefaults defaults;
    model::AppSettings settings(defaults, FolderLocations::underHome(home));
    audio::FixedAudioDeviceList devices;
    model::TimelineProject project = model::TimelineProject::makeNew("Talk");
    project.tracks = {makeTrack(model::TrackType::primary, {makeClip(0, 4)}),
                      makeTrack(model::TrackType::secondary, {})};
    auto editor = std::make_shared<editor::TimelineEditor>(
        dispatcher, std::move(project),
        editor::TimelineEditorOptions{&notifications, [](const std::string&) { return std::optional<std::string>(); },
                                      &store});
    std::unique_ptr<QWidget> window(makeApplicationEditorView(
        editor, {dispatcher, defaults, &devices, settings, &store}, [] {}, nullptr));
    auto* view = dynamic_cast<EditorView*>(window.get());
    ASSERT_NE(view, nullptr);
    // The panel is looked up only after it has been made active and the queued work has run.
    view->setActiveInlinePanel(InlinePanelType::effects);
    dispatcher.drain();
    inspectors::InlineEffectsPanel* panel = nullptr;
    for (QWidget* child : view->findChildren<QWidget*>()) {
        if (auto* effects = dynamic_cast<inspectors::InlineEffectsPanel*>(child))
            panel = effects;
    }
    ASSERT_NE(panel, nullptr);
    const auto pipOpacity = [panel] {
        // The PiP card is taken as the last of the cards, so a card added after it would make this
        // read the wrong one. A card without an opacity effect gives -1, which matches neither
        // expected value.
        const auto* dim = qobject_cast<QGraphicsOpacityEffect*>(panel->cards().back()->graphicsEffect());
        return dim ? dim->opacity() : -1.0;
    };
    // The secondary track already exists but is empty, so the number of tracks alone does not
    // light the card.
    EXPECT_DOUBLE_EQ(pipOpacity(), 0.4);

    // The panel stays open and is not touched; the drain alone has to carry the change to the
    // card.
    editor->changeProjectWithoutUndo([](model::TimelineProject& p) { p.tracks[1].clips = {makeClip(0, 4)}; });
    dispatcher.drain();
    EXPECT_DOUBLE_EQ(pipOpacity(), 1.0);

    editor->changeProjectWithoutUndo([](model::TimelineProject& p) { p.tracks[1].clips.clear(); });
    dispatcher.drain();
    EXPECT_DOUBLE_EQ(pipOpacity(), 0.4);

    // The window goes while the dispatcher and the editor still exist, so that work it left queued
    // runs inside the test.
    window.reset();
    dispatcher.drain();
}

}  // namespace
}  // namespace glimra::editor_window::testing
