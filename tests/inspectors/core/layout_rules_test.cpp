/*
 * Checks what a choice or press does to the project's layout, which preview rebuilds it asks for,
 * how many undo steps it takes and what the displayed values become. The fixture tests open a
 * project, bring it into a starting state that leaves no undo step, call the rules under test and
 * read the project back. The outcome depends on shared editor state: the number of video tracks,
 * the canvas format, the source aspect ratios, the playhead and the layout transitions. Rebuild
 * requests pile up until they are taken, so the place of each takeRebuilds() call decides which
 * steps a check covers.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Glimra/inspectors/core/layout_rules.h"
#include "Glimra/inspectors/core/transition_targets.h"
#include "tests/inspectors/core/inspector_fixture.h"

namespace glimra::inspectors {
namespace {

using model::Arrangement;
using model::CanvasOrientation;
using model::LayoutState;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;

class LayoutRulesTest : public testing::InspectorFixture {
protected:
    // Prepares state for a test. The change goes around the undo stack and the rebuild requests it
    // causes are thrown away, so undoCount() and takeRebuilds() afterwards cover just the calls
    // under test.
    void setLayout(const std::function<void(model::TimelineProject&)>& change) {
        editor->changeProjectWithoutUndo(change);
        takeRebuilds();
    }
    // Writes the aspect straight into the editor's source infos, replacing the track type's former
    // entry. Nothing checks the value here, so a test can hand the rules a NaN, a zero or a
    // negative aspect.
    void setSource(model::TrackType type, double aspect) {
        model::SourceInfo info;
        info.aspectRatio = aspect;
        editor->sourceInfos()[type] = info;
    }
    // One transition from the start layout to `to`, 1 ... 1.6 s.
    void addTransition(LayoutState to) {
        model::LayoutTransitionSegment transition;
        transition.time = 1;
        transition.duration = 0.6;
        transition.toLayout = to;
        // Replaces the whole list, so the new transition is at index 0, where the tests look for
        // it.
        setLayout([&](model::TimelineProject& p) { p.layoutTransitions = {transition}; });
    }
};

TEST_F(LayoutRulesTest, OneVideoTrackOffersFullScreenOnlyAndClearsTheStartLayout) {
    openProject(10, 1);
    // A start layout has to be stored first, otherwise the check that the sync clears it would
    // pass without the sync doing anything.
    setLayout([](model::TimelineProject& p) { p.transitionStartLayout = LayoutState{}; });
    EXPECT_EQ(videoTrackCount(project()), 1);
    EXPECT_EQ(availableArrangements(*editor), std::vector{Arrangement::fullscreen});
    syncTransitionStartLayout(*editor);
    EXPECT_FALSE(project().transitionStartLayout);

    // Side by side needs a second video track. Forcing it into a project with one track shows that
    // choosing a canvas also repairs an arrangement the tracks cannot fill.
    setLayout([](model::TimelineProject& p) { p.layout.arrangement = Arrangement::sideBySide; });
    canvasChosen(*editor, CanvasOrientation::horizontal);
    EXPECT_EQ(project().layout.arrangement, Arrangement::fullscreen);
}

TEST_F(LayoutRulesTest, ACanvasChangeRefitsArrangementStartLayoutAndRenderSizeAsOneUndoStep) {
    openProject(10, 2);
    EXPECT_EQ(availableArrangements(*editor), (std::vector{Arrangement::fullscreen, Arrangement::sideBySide}));
    setLayout([](model::TimelineProject& p) {
        p.layout.arrangement = Arrangement::sideBySide;
        // The last horizontal option is "Side by Side", which the vertical canvas does not offer,
        // so the canvas change has to replace the stored start as well as the arrangement.
        p.transitionStartLayout = canvasOptions(CanvasOrientation::horizontal).back();
    });

    canvasChosen(*editor, CanvasOrientation::vertical);

    EXPECT_EQ(project().layout.arrangement, Arrangement::fullscreen);
    EXPECT_EQ(availableArrangements(*editor), (std::vector{Arrangement::fullscreen, Arrangement::stacked}));
    ASSERT_TRUE(project().transitionStartLayout);
    // The replacement is a full-screen start with the camera on top, in line with the arrangement
    // that fell back to full screen, and not the vertical canvas's own split.
    EXPECT_EQ(*project().transitionStartLayout, (LayoutState{Mode::fullscreen, 0.6, Order::cameraOnTop, false}));
    const model::Size size = editor->actualRenderSize().value();
    EXPECT_LT(size.width, size.height);
    // Arrangement, start layout and render size all changed, yet the preview is asked once and one
    // undo takes everything back.
    EXPECT_EQ(takeRebuilds(), std::vector{PreviewRebuildReason::visualStyle});
    EXPECT_EQ(undoCount(), 1u);

    // The arrangement chosen next is where a first transition starts from, not the start kept from
    // the canvas change.
    arrangementChosen(*editor, Arrangement::stacked);
    ASSERT_TRUE(project().transitionStartLayout);
    EXPECT_EQ(project().transitionStartLayout->mode, Mode::vertical);
    // The target is full screen too, so a "from" layout in vertical mode can only come from the
    // stacked arrangement chosen just before.
    editor->addLayoutTransition(LayoutState{Mode::fullscreen, 0.6, Order::screenOnTop, false}, 1,
                                model::LayoutTransitionStyle::morph);
    ASSERT_EQ(project().layoutTransitions.size(), 1u);
    EXPECT_EQ(project().layoutTransitions[0].fromLayout.mode, Mode::vertical);
}

// The stored fraction is camera aspect / (camera aspect + screen aspect), with 1 for a missing
// camera and 16:9 for a missing screen. A camera of 1.0 with a secondary of 3.0 and no screen
// gives 1 / (1 + 3) = 0.25. A camera of 0.1 beside 16:9 would give about 0.05 and is raised to
// 0.2.
TEST_F(LayoutRulesTest, AutoFitFractions) {
    struct Case {
        const char* name;
        std::optional<double> camera;
        std::optional<double> screen;
        std::optional<double> secondary;
        double stored;
        const char* shown;
    };
    // An empty optional leaves the source out altogether, while NaN, zero and negative aspects are
    // stored as sources. The last two rows show that both ways lead to the same defaults.
    const double nan = std::nan("");
    const Case cases[] = {
        {"no sources", {}, {}, {}, 1.0 / (1.0 + 16.0 / 9.0), "36%"},
        {"both 16:9", 16.0 / 9.0, 16.0 / 9.0, {}, 0.5, "50%"},
        {"portrait camera", 9.0 / 16.0, 16.0 / 9.0, {}, (9.0 / 16.0) / (9.0 / 16.0 + 16.0 / 9.0), "24%"},
        {"secondary stands in", 1.0, {}, 3.0, 0.25, "25%"},
        {"floor", 0.1, 16.0 / 9.0, {}, 0.2, "20%"},
        {"not a number counts as missing", nan, nan, {}, 1.0 / (1.0 + 16.0 / 9.0), "36%"},
        {"zero counts as missing", 0.0, -1.0, {}, 1.0 / (1.0 + 16.0 / 9.0), "36%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a project of its own: the undo count below is per row, and a row without
        // an aspect must not find the source of the row before.
        openProject(10, 2);
        setLayout([](model::TimelineProject& p) { p.layout.arrangement = Arrangement::stacked; });
        if (c.camera)
            setSource(model::TrackType::primary, *c.camera);
        if (c.screen)
            setSource(model::TrackType::screen, *c.screen);
        if (c.secondary)
            setSource(model::TrackType::secondary, *c.secondary);
        // Kept because an auto fit that lands on the ratio already stored must not take an undo
        // step; the expected count below is chosen by comparing with it.
        const double before = project().layout.stackRatio;
        stackedAutoFitPressed(*editor);
        EXPECT_DOUBLE_EQ(project().layout.stackRatio, c.stored);
        EXPECT_EQ(ratioPercentText(displayedStackRatio(*editor)), c.shown);
        EXPECT_EQ(undoCount(), c.stored == before ? 0u : 1u);
    }
}

TEST(LayoutTextsTest, PercentagesAndCornersCutTowardZero) {
    // In binary floating point 0.57 * 100 comes out just under 57 and is cut to 56, while 0.55 *
    // 100 comes out just over 55. Rounding to the nearest would show 57%.
    EXPECT_EQ(ratioPercentText(0.57), "56%");
    EXPECT_EQ(ratioPercentText(0.55), "55%");
    // NaN and infinity have no integer value to cut to, so dashes take the place of the digits.
    EXPECT_EQ(ratioPercentText(std::nan("")), "--%");
    EXPECT_EQ(ratioPercentText(INFINITY), "--%");
    EXPECT_EQ(cornerRadiusText(23.9), "23");
    EXPECT_EQ(keyframeCountText(3), "3 pts");
}

TEST_F(LayoutRulesTest, TransitionsLockTheArrangementAndEditTheLayoutAtThePlayhead) {
    openProject(10, 2);
    setLayout([](model::TimelineProject& p) {
        p.layout.arrangement = Arrangement::sideBySide;
        p.transitionStartLayout = LayoutState{Mode::sideBySide, 0.6, Order::screenOnTop, true};
    });
    // The transition ends in a mode, ratio and order that all differ from the start layout, so
    // each displayed value shows which of the two it was read from.
    addTransition(LayoutState{Mode::vertical, 0.7, Order::cameraOnTop, true});

    setPlayhead(1.3);  // inside the transition: the layout before it
    EXPECT_EQ(effectiveArrangement(*editor), Arrangement::sideBySide);

    setPlayhead(5);
    EXPECT_EQ(effectiveArrangement(*editor), Arrangement::stacked);
    // A horizontal canvas with two video tracks offers full screen and side by side. Stacked joins
    // them here because it is the arrangement in force at the playhead.
    EXPECT_EQ(availableArrangements(*editor),
              (std::vector{Arrangement::fullscreen, Arrangement::sideBySide, Arrangement::stacked}));
    EXPECT_EQ(playheadLayoutFollowText(*playheadLayout(*editor)),
              "Arrangement follows playhead layout: Stacked (Stacked).");
    EXPECT_EQ(arrangementHelpText(Arrangement::fullscreen, true), "Remove layout transitions to change arrangement");
    EXPECT_DOUBLE_EQ(displayedStackRatio(*editor), 0.7);

    // With a transition in the project this choice is ignored. It takes no undo step either, as
    // the count of 1 after the ratio edit below shows.
    arrangementChosen(*editor, Arrangement::fullscreen);
    EXPECT_EQ(project().layout.arrangement, Arrangement::sideBySide);

    // At 5 s the transition's target layout is in force, so the ratio is written there and not to
    // the project's own layout.
    stackRatioChanged(*editor, 0.4);
    EXPECT_DOUBLE_EQ(project().layoutTransitions[0].toLayout.stackRatio, 0.4);
    EXPECT_DOUBLE_EQ(displayedStackRatio(*editor), 0.4);
    EXPECT_EQ(undoCount(), 1u);
    stackOrderChosen(*editor, Order::screenOnTop, Mode::vertical);
    EXPECT_EQ(displayedStackOrder(*editor), Order::screenOnTop);
    EXPECT_EQ(undoCount(), 2u);
    // The first undo takes back the stack order alone, so the ratio is still 0.4; the second
    // brings back 0.7. The transition itself was added without undo and stays.
    editor->undo();
    EXPECT_DOUBLE_EQ(project().layoutTransitions[0].toLayout.stackRatio, 0.4);
    editor->undo();
    EXPECT_DOUBLE_EQ(project().layoutTransitions[0].toLayout.stackRatio, 0.7);
}

TEST_F(LayoutRulesTest, DirectEditsAreOneUndoStepEach) {
    openProject(10, 2);
    setLayout([](model::TimelineProject& p) { p.layout.arrangement = Arrangement::stacked; });
    // Ratios stop at 0.8, so 0.95 is stored as 0.8. The start layout chosen further down is held
    // to the same limit.
    stackRatioChanged(*editor, 0.95);
    EXPECT_EQ(project().layout.stackRatio, 0.8);
    stackOrderChosen(*editor, Order::cameraOnTop, Mode::vertical);
    EXPECT_EQ(project().layout.stackOrder, Order::cameraOnTop);
    cornerRadiusChanged(*editor, 10);
    cornerRadiusChanged(*editor, 10);  // unchanged: no request
    cornerRadiusChanged(*editor, 11);
    panelShadowToggled(*editor, false);
    // Five requests: ratio, order, radius 10, radius 11 and shadow. Taking them here empties the
    // list, so the structural request of the start layout can be checked by itself.
    EXPECT_EQ(takeRebuilds().size(), 5u);
    startLayoutChosen(*editor, LayoutState{Mode::vertical, 0.95, Order::screenOnTop, true});
    EXPECT_EQ(project().transitionStartLayout->stackRatio, 0.8);
    EXPECT_EQ(takeRebuilds(), std::vector{PreviewRebuildReason::structural});
    EXPECT_EQ(undoCount(), 6u);  // the unchanged corner radius took none
    EXPECT_FALSE(project().layout.panelShadow);
    EXPECT_EQ(project().layout.panelCornerRadius, 11);
    // Steps come back newest first: the start layout, then the shadow. The radius of 11 lies one
    // step deeper and must survive.
    editor->undo();
    editor->undo();
    EXPECT_TRUE(project().layout.panelShadow);
    EXPECT_EQ(project().layout.panelCornerRadius, 11);
}

TEST_F(LayoutRulesTest, TheStartLayoutSyncsToTheCanvasOptions) {
    openProject(10, 2);
    setLayout([](model::TimelineProject& p) {
        p.layout.canvasFormat = CanvasOrientation::vertical;
        // Has the mode of the vertical canvas's split but a ratio of 0.7 where the option has 0.6.
        // The sync replaces it with the option as a whole, so the ratio changes too.
        p.transitionStartLayout = LayoutState{Mode::vertical, 0.7, Order::cameraOnTop, false};
    });
    syncTransitionStartLayout(*editor);
    EXPECT_EQ(*project().transitionStartLayout, canvasOptions(CanvasOrientation::vertical).back());

    // Without a stored start the project's own layout decides.
    setLayout([](model::TimelineProject& p) {
        p.transitionStartLayout.reset();
        p.layout.arrangement = Arrangement::fullscreen;
    });
    // Shows a start layout while none is stored; the sync that follows puts the same one into the
    // project.
    EXPECT_EQ(displayedStartLayout(*editor).displayName(), "Camera");
    syncTransitionStartLayout(*editor);
    EXPECT_EQ(project().transitionStartLayout->displayName(), "Camera");
}

TEST_F(LayoutRulesTest, CameraSizeAddPointAndSideBySideAutoFit) {
    openProject(10, 2);
    setLayout([](model::TimelineProject& p) { p.layout.arrangement = Arrangement::sideBySide; });
    setSource(model::TrackType::primary, 1.0);
    setSource(model::TrackType::screen, 1.0);
    // Equal aspects share the width evenly: 1 / (1 + 1) = 0.5.
    sideBySideAutoFitPressed(*editor);
    EXPECT_DOUBLE_EQ(project().layout.sideBySideRatio, 0.5);

    animateCameraToggled(*editor, true);
    setPlayhead(4);
    cameraRatioChanged(*editor, 0.8);
    // Counted after the ratio change at 4 s. Two presses at the same playhead must neither add a
    // second point there nor move the ratio away from 0.8.
    const size_t points = project().sideBySideRatioKeyframes.size();
    addCameraPointPressed(*editor);
    addCameraPointPressed(*editor);
    EXPECT_EQ(project().sideBySideRatioKeyframes.size(), points);
    EXPECT_DOUBLE_EQ(editor->sideBySideRatio(4), 0.8);
    // Covers everything above, the auto fit included: unlike the stacked auto fit, none of these
    // calls leaves an undo step.
    EXPECT_EQ(undoCount(), 0u);
}

TEST_F(LayoutRulesTest, QuickPresetsAreOneUndoStepAndAskForARebuildEachTime) {
    openProject(10, 2);
    setLayout([](model::TimelineProject& p) {
        p.layout.canvasFormat = CanvasOrientation::vertical;
        p.layout.arrangement = Arrangement::stacked;
        // Turned off beforehand to show that this preset neither switches auto zoom on nor adds
        // zoom keyframes.
        p.autoZoomEnabled = false;
    });
    quickPresetPressed(*editor, model::VerticalPreset::talkingHead);
    // A copy, because the second press works on the live project and has to be compared with the
    // state after the first.
    const model::TimelineProject once = project();
    EXPECT_EQ(once.layout.stackRatio, 0.3);
    EXPECT_EQ(once.layout.stackOrder, Order::cameraOnTop);
    EXPECT_EQ(ratioPercentText(displayedStackRatio(*editor)), "30%");
    EXPECT_FALSE(once.autoZoomEnabled);
    EXPECT_TRUE(once.zoomKeyframes.empty());
    quickPresetPressed(*editor, model::VerticalPreset::talkingHead);
    EXPECT_EQ(project().layout, once.layout);
    EXPECT_EQ(project().background, once.background);
    // The second press asks for a rebuild although it changes nothing, unlike an unchanged corner
    // radius, which asks for none.
    EXPECT_EQ(takeRebuilds().size(), 2u);
    EXPECT_EQ(undoCount(), 1u);  // the second press changed nothing

    quickPresetPressed(*editor, model::VerticalPreset::productDemo);
    // The preset replaces the stacked arrangement but keeps the vertical canvas.
    EXPECT_EQ(effectiveArrangement(*editor), Arrangement::fullscreen);
    EXPECT_EQ(project().layout.canvasFormat, CanvasOrientation::vertical);
    EXPECT_EQ(verticalPresetSummary(model::VerticalPreset::tiktokPro),
              "Stacked 55/45, neon gradient, squeeze transitions");
}

}  // namespace
}  // namespace glimra::inspectors
