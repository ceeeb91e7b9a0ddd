/*
 * Drives the preview build and the panel tracker from a real editor instead of fake queries, to
 * check that both read the same camera share and layout transition. The fixture builds the
 * project, hands it to the editor and wraps the editor in the queries object. The test then builds
 * a preview, applies its effects to the tracker and moves playback through the keyframes, the
 * transition and the stacked part, reading the panels back from the editor.
 */
#include <gtest/gtest.h>

#include "Glimra/preview/editor_preview_queries.h"
#include "Glimra/preview/multi_segment_preview.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "tests/preview/preview_composition_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::preview {
namespace {

using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;

// A side-by-side project whose camera share moves from 0.3 at 2 s to 0.7 at 6 s and which turns to
// stacked (screen on top) from 7 to 8 s, in a real editor.
class EditorWiring : public ::testing::Test {
protected:
    EditorWiring() {
        model::TimelineProject project = testing::makeProject(10);
        project.layout.arrangement = model::Arrangement::sideBySide;
        project.layout.stackOrder = Order::cameraOnTop;
        project.sideBySideRatioAutomationEnabled = true;
        project.sideBySideRatioKeyframes = {{Uuid::random(), 2, 0.3}, {Uuid::random(), 6, 0.7}};
        model::LayoutTransitionSegment turn;
        turn.time = 7;
        turn.duration = 1;
        turn.fromLayout = {Mode::sideBySide, 0.5, Order::cameraOnTop, false};
        turn.toLayout = {Mode::vertical, 0.5, Order::screenOnTop, false};
        project.layoutTransitions = {turn};
        editor = std::make_unique<editor::TimelineEditor>(
            dispatcher, std::move(project),
            editor::TimelineEditorOptions{&notifications,
                                          [](const std::string&) { return std::optional<std::string>(); }, &store});
        // Set by hand to match the 10 s project.
        editor->playback().duration().set(10);
        queries = std::make_unique<EditorPreviewQueries>(*editor);
    }

    // Members are destroyed in reverse order, so the queries go before the editor they were built
    // from, and the editor before the store, notifications and dispatcher it was given.
    dispatch::ManualDispatcher dispatcher;
    NotificationCenter notifications;
    model::ProjectManager store{dispatcher, model::ProjectFolders(::glimra::testing::makeTempFolder("movies"))};
    std::unique_ptr<editor::TimelineEditor> editor;
    std::unique_ptr<EditorPreviewQueries> queries;
};

TEST_F(EditorWiring, BuildAndTrackerFollowTheEditorsShare) {
    // 4 s is halfway between the keyframes at 2 s and 6 s, so the share is halfway between 0.3 and
    // 0.7.
    EXPECT_DOUBLE_EQ(queries->sideBySideRatio(4), 0.5);
    EXPECT_EQ(queries->previewBaseRenderSize(), (model::Size{1280, 720}));

    const auto composition = testing::makeComposition({{1920, 1080}, {1920, 1080}});
    ASSERT_TRUE(needsMultiSegmentPreview(composition, editor->currentProject()));
    const PreviewVideoBuild build = buildMultiSegmentPreview({composition, editor->currentProject(), 0, *queries});
    EXPECT_TRUE(composition::validate(build.videoComposition, composition));

    PanelLayoutTracker tracker(panelTrackerHost(*editor, *queries));
    // Publishes the build's panels to the editor, which gives the starting width to compare with.
    tracker.applyBuildEffects(build);
    ASSERT_TRUE(editor->panelLayout().value());
    const double atStart = editor->panelLayout().value()->panels[0].rect.size.width;
    tracker.handlePlaybackTick(6.0);
    EXPECT_DOUBLE_EQ(editor->playback().currentTime().value(), 6.0);
    // The first panel is the camera, and at 6 s its share has reached 0.7.
    EXPECT_GT(editor->panelLayout().value()->panels[0].rect.size.width, atStart);
    // Hidden while the transition plays, then the stacked panels: the camera below the screen.
    tracker.handlePlaybackTick(7.5);
    EXPECT_FALSE(editor->panelLayout().value());
    tracker.handlePlaybackTick(9.0);
    ASSERT_TRUE(editor->panelLayout().value());
    const auto& panels = editor->panelLayout().value()->panels;
    ASSERT_EQ(panels.size(), 2u);
    // y grows downwards, so the camera's top edge lies below the screen's bottom edge. The camera
    // stays first in the list although it is now the lower panel.
    EXPECT_GT(panels[0].rect.origin.y, panels[1].rect.origin.y + panels[1].rect.size.height);
}

}  // namespace
}  // namespace glimra::preview
