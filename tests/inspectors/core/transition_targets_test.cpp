/*
 * Checks which layouts can be the target of a new transition, and how the chosen target is kept
 * valid. The canvas gives a list of options, the layout in force at the playhead is taken out of
 * it, and syncTargetLayout() moves a choice that is no longer in the list to the first one that
 * is. Adding a transition changes the layout in force, so it also returns the target to show next.
 * The results hang on the playhead, the canvas format and the stored start layout, which the tests
 * set before each call.
 */
#include <gtest/gtest.h>

#include "Glimra/inspectors/core/transition_targets.h"
#include "tests/inspectors/core/inspector_fixture.h"

namespace glimra::inspectors {
namespace {

using model::CanvasOrientation;
using model::LayoutState;
using model::LayoutTransitionStyle;

// Keeps views, not copies, and is often given a temporary list, so it relies on displayName()
// returning text that outlives the state.
std::vector<std::string_view> names(const std::vector<LayoutState>& states) {
    std::vector<std::string_view> result;
    for (const LayoutState& state : states)
        result.push_back(state.displayName());
    return result;
}

// Looks a layout up by its displayed name among the canvas's options. An unknown name fails the
// test but does not stop it: the caller goes on with a default layout.
LayoutState named(std::string_view name, CanvasOrientation orientation = CanvasOrientation::horizontal) {
    for (const LayoutState& option : canvasOptions(orientation)) {
        if (option.displayName() == name)
            return option;
    }
    ADD_FAILURE() << "no option " << name;
    return {};
}

using V = std::vector<std::string_view>;

TEST(CanvasOptionsTest, FiveLayoutsEndingWithTheCanvasSplit) {
    EXPECT_EQ(names(canvasOptions(CanvasOrientation::horizontal)),
              (V{"Screen", "Camera", "PiP (Camera)", "PiP (Screen)", "Side by Side"}));
    EXPECT_EQ(names(canvasOptions(CanvasOrientation::vertical)),
              (V{"Screen", "Camera", "PiP (Camera)", "PiP (Screen)", "Stacked"}));
    for (const LayoutState& option : canvasOptions(CanvasOrientation::vertical)) {
        EXPECT_EQ(option.stackRatio, 0.6);
        // An option has to be recognised as its own preset, with ratio and order included in the
        // comparison.
        EXPECT_EQ(option.matchingPreset(), option);
    }
}

class TransitionTargetsTest : public testing::InspectorFixture {
protected:
    // Bypasses the undo stack, so an undo in a test takes back the added transition and not this
    // setup.
    void setStart(LayoutState start) {
        editor->changeProjectWithoutUndo([&](model::TimelineProject& p) { p.transitionStartLayout = start; });
    }
};

TEST_F(TransitionTargetsTest, TheCurrentLayoutIsNeverOffered) {
    openProject(10, 2);
    setStart(named("Camera"));
    EXPECT_EQ(currentTransitionLayout(*editor).displayName(), "Camera");
    EXPECT_EQ(names(targetLayoutOptions(*editor)), (V{"Screen", "PiP (Camera)", "PiP (Screen)", "Side by Side"}));
    // With "Camera" in force the list starts with "Screen", and that is where the initial target
    // ends up.
    EXPECT_EQ(syncTargetLayout(*editor, initialTransitionTarget()).displayName(), "Screen");

    // "Stacked" in force on a horizontal canvas: all five, and "Camera" stays.
    LayoutState stacked{model::VideoLayout::LayoutMode::vertical, 0.45, model::VideoLayout::StackOrder::cameraOnTop,
                        false};
    setStart(stacked);
    EXPECT_EQ(targetLayoutOptions(*editor).size(), 5u);
    EXPECT_EQ(syncTargetLayout(*editor, named("Camera")), named("Camera"));

    // A choice the canvas does not offer moves to its first other option.
    editor->changeProjectWithoutUndo(
        [](model::TimelineProject& p) { p.layout.canvasFormat = CanvasOrientation::vertical; });
    setStart(named("Screen"));
    // The vertical options without "Screen", which is in force, begin with "Camera".
    EXPECT_EQ(syncTargetLayout(*editor, named("Side by Side")).displayName(), "Camera");
}

TEST_F(TransitionTargetsTest, AddingAtThePlayheadMovesFromAndToAndKeepsTheStyle) {
    openProject(10, 2);
    setStart(named("Camera"));
    setPlayhead(3);

    const LayoutState next = addTransitionAtPlayhead(*editor, named("PiP (Screen)"), LayoutTransitionStyle::cardFlip);

    ASSERT_EQ(project().layoutTransitions.size(), 1u);
    // Refers into the project, so it must not be read after the undo further down has removed the
    // transition.
    const model::LayoutTransitionSegment& added = project().layoutTransitions[0];
    EXPECT_EQ(added.time, 3);
    EXPECT_EQ(added.duration, 0.4);
    EXPECT_EQ(added.style, LayoutTransitionStyle::cardFlip);
    EXPECT_EQ(added.toLayout.displayName(), "PiP (Screen)");
    // The playhead stands exactly on the transition's start, and its target already counts as the
    // layout in force. "PiP (Screen)" therefore drops out of the options and the next target is
    // "Screen".
    EXPECT_EQ(currentTransitionLayout(*editor).displayName(), "PiP (Screen)");
    EXPECT_EQ(next.displayName(), "Screen");
    EXPECT_FALSE(editor->selectedLayoutTransitionId().value());

    // Back before it: "From" is "Camera" again and a "Camera" choice moves on.
    setPlayhead(1);
    EXPECT_EQ(syncTargetLayout(*editor, named("Camera")).displayName(), "Screen");

    // Undo drops the transition and "From" follows.
    editor->undo();
    setPlayhead(3);
    EXPECT_EQ(currentTransitionLayout(*editor).displayName(), "Camera");
}

TEST_F(TransitionTargetsTest, AtTheProjectsEndNothingStays) {
    openProject(10, 2);
    setStart(named("Camera"));
    // A transition starting at 10 s has no room in a project 10 s long, so none is kept. "Camera"
    // stays in force, and "Screen" remains a valid target instead of moving on.
    setPlayhead(10);
    const LayoutState next = addTransitionAtPlayhead(*editor, named("Screen"), LayoutTransitionStyle::morph);
    EXPECT_TRUE(project().layoutTransitions.empty());
    EXPECT_EQ(next.displayName(), "Screen");
}

}  // namespace
}  // namespace glimra::inspectors
