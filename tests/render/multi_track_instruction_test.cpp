/*
 * Checks which layers, rectangles and shadow a GlimraMultiTrackInstruction reports for a given
 * time, without drawing anything. Most cases share one transition in which a track leaves, one
 * stays and one enters, sampled before, during and after its time range. Rectangles and opacities
 * move gradually, while settings that cannot be blended switch at the midpoint. The tests also
 * cover the list of required source tracks, which is computed at construction and has to be
 * refreshed once transition layers are assigned.
 */
#include <gtest/gtest.h>

#include "Glimra/render/multi_track_instruction.h"
#include "tests/render/compositor_fixtures.h"

namespace glimra::render {
namespace {

using testpixels::at;
using testpixels::layer;

using Layer = GlimraMultiTrackInstruction::TrackLayer;
using Ids = std::vector<composition::TrackId>;

// A one-second transition from camera and screen side by side to the screen alone with a new
// picture-in-picture track: track 1 leaves, track 2 grows, track 3 enters.
GlimraMultiTrackInstruction sideBySideToScreen() {
    GlimraMultiTrackInstruction instruction(
        {at(10), at(1)}, {layer(1, {{0, 0}, {960, 1080}}, 0), layer(2, {{960, 0}, {960, 1080}}, 20)}, {1920, 1080});
    Layer screen = layer(2, {{0, 0}, {1920, 1080}}, 0);
    // The transform, fit mode and filter flag are set to differ from the start layer of track 2,
    // so a test can tell which side a reported layer took them from.
    screen.trackTransform = {2, 0, 0, 2, 0, 0};
    screen.useAspectFit = false;
    screen.isFilterTarget = true;
    instruction.transitionToLayers =
        std::vector<Layer>{screen, layer(3, {{1520, 780}, {400, 300}}, 40), layer(4, {{0, 0}, {0, 0}})};
    instruction.panelShadow = false;
    instruction.transitionToPanelShadow = true;
    instruction.shadowStyle = {30, 0.5, 8};
    instruction.transitionToShadowStyle = {12, 0.9, 4};
    // The constructor saw the start layers alone, so without this call the entering track 3 would
    // be absent from the required tracks.
    instruction.updateRequiredSourceTrackIDs();
    return instruction;
}

TEST(MultiTrackInstructionTest, RequiredTracksListVisibleLayersAndMergeTransitionTracksOnce) {
    // A height of 50 does not make the layer visible when its width is 0, so the list is present
    // but empty.
    GlimraMultiTrackInstruction empty({at(0), at(1)}, {layer(7, {{10, 10}, {0, 50}})}, {100, 100});
    ASSERT_TRUE(empty.requiredSourceTrackIDs.has_value());
    EXPECT_EQ(*empty.requiredSourceTrackIDs, Ids{});
    EXPECT_TRUE(empty.enablePostProcessing);
    EXPECT_TRUE(empty.containsTweening);
    EXPECT_EQ(empty.passthroughTrackID, composition::kInvalidTrackId);

    GlimraMultiTrackInstruction twice({at(0), at(1)}, {layer(1, {{0, 0}, {5, 5}}), layer(1, {{5, 5}, {5, 5}})},
                                      {10, 10});
    // The start layers are listed as they come, with duplicates kept; merging applies to the
    // tracks a transition adds.
    EXPECT_EQ(*twice.requiredSourceTrackIDs, (Ids{1, 1}));
    twice.updateRequiredSourceTrackIDs();  // no transition: nothing changes
    EXPECT_EQ(*twice.requiredSourceTrackIDs, (Ids{1, 1}));

    // Track 3 enters and is listed after the start tracks; track 4 has no rectangle.
    GlimraMultiTrackInstruction transition = sideBySideToScreen();
    // Track 2 is on both sides and is listed once. The second call below must not append track 3
    // again.
    EXPECT_EQ(*transition.requiredSourceTrackIDs, (Ids{1, 2, 3}));
    transition.updateRequiredSourceTrackIDs();
    EXPECT_EQ(*transition.requiredSourceTrackIDs, (Ids{1, 2, 3}));
}

TEST(MultiTrackInstructionTest, LayersWithoutTransitionComeBackAsTheyAre) {
    Layer faded = layer(5, {{1, 2}, {30, 40}}, 6);
    faded.opacity = 0.4;
    GlimraMultiTrackInstruction instruction({at(0), at(2)}, {faded}, {100, 100});
    instruction.panelShadow = true;
    const auto inForce = instruction.effectiveLayers(at(1));
    EXPECT_EQ(inForce.layers, std::vector<Layer>{faded});
    EXPECT_TRUE(inForce.panelShadow);

    // The same layer on both sides of a transition is shown opaque.
    instruction.transitionToLayers = std::vector<Layer>{faded};
    const auto morphing = instruction.effectiveLayers(at(1));
    ASSERT_EQ(morphing.layers.size(), 1u);
    // The 0.4 set on both sides is not carried into the transition: a layer present at both ends
    // is reported with opacity 1.
    EXPECT_EQ(morphing.layers[0].opacity, 1.0);
    EXPECT_EQ(morphing.layers[0].targetRect, faded.targetRect);
}

TEST(MultiTrackInstructionTest, TransitionStartsWithEnteringLayersShrunkAndInvisible) {
    const GlimraMultiTrackInstruction instruction = sideBySideToScreen();
    for (const double time : {10.0, 9.0}) {  // before the start counts as the start
        SCOPED_TRACE(time);
        const auto inForce = instruction.effectiveLayers(at(time));
        // Start layers come first in their own order, then the entering ones. Track 4 is reported
        // here although it has no area and is not a required track.
        ASSERT_EQ(inForce.layers.size(), 4u);
        EXPECT_EQ(inForce.layers[0].trackID, 1);  // leaves: full start rectangle, opaque
        EXPECT_EQ(inForce.layers[0].targetRect, (model::Rect{{0, 0}, {960, 1080}}));
        EXPECT_EQ(inForce.layers[0].opacity, 1.0);
        EXPECT_EQ(inForce.layers[1].trackID, 2);  // on both sides: its start rectangle
        EXPECT_EQ(inForce.layers[1].targetRect, (model::Rect{{960, 0}, {960, 1080}}));
        EXPECT_EQ(inForce.layers[1].opacity, 1.0);
        EXPECT_EQ(inForce.layers[1].cornerRadius, 20);
        EXPECT_FALSE(inForce.layers[1].isFilterTarget);
        EXPECT_EQ(inForce.layers[2].trackID, 3);  // enters: 75 % about its centre, invisible
        // The end rectangle 400 x 300 at (1520, 780) has its centre at (1720, 930). At 75 % it is
        // 300 x 225, so its origin is 1720 - 150 = 1570 and 930 - 112.5 = 817.5.
        EXPECT_EQ(inForce.layers[2].targetRect, (model::Rect{{1570, 817.5}, {300, 225}}));
        EXPECT_EQ(inForce.layers[2].opacity, 0.0);
        EXPECT_EQ(inForce.layers[3].trackID, 4);
        EXPECT_FALSE(inForce.panelShadow);
    }
}

TEST(MultiTrackInstructionTest, HalfwayTheEndLayersLookTakesOver) {
    const GlimraMultiTrackInstruction instruction = sideBySideToScreen();
    const auto inForce = instruction.effectiveLayers(at(10.5));
    const Layer& screen = inForce.layers[1];
    // Origin and size are blended separately: x goes from 960 to 0 and width from 960 to 1920,
    // which gives 480 and 1440 halfway.
    EXPECT_EQ(screen.targetRect, (model::Rect{{480, 0}, {1440, 1080}}));
    EXPECT_EQ(screen.cornerRadius, 10);
    // These settings are not blended: at exactly half the duration the end layer's values already
    // apply.
    EXPECT_EQ(screen.trackTransform.a, 2);
    EXPECT_FALSE(screen.useAspectFit);
    EXPECT_TRUE(screen.isFilterTarget);
    EXPECT_TRUE(inForce.panelShadow);
    EXPECT_EQ(inForce.shadowStyle, (ShadowStyle{12, 0.9, 4}));  // the end's shadow with the end's flag
    EXPECT_EQ(inForce.layers[0].opacity, 0.5);                  // leaving
    EXPECT_EQ(inForce.layers[2].opacity, 0.5);                  // entering
    // Eased: a quarter of the way in time is an eighth of the way in rectangle.
    const auto quarter = instruction.effectiveLayers(at(10.25));
    // The left edge has moved 120 of its 960 pixels, to 840. Linear motion would have put it at
    // 720.
    EXPECT_DOUBLE_EQ(quarter.layers[1].targetRect.origin.x, 960 - 0.125 * 960);
    // Before the midpoint the shadow flag and style still come from the start, together.
    EXPECT_FALSE(quarter.panelShadow);
    EXPECT_EQ(quarter.shadowStyle, (ShadowStyle{30, 0.5, 8}));
}

TEST(MultiTrackInstructionTest, EndAndZeroDurationGiveTheEndState) {
    GlimraMultiTrackInstruction instruction = sideBySideToScreen();
    const auto after = instruction.effectiveLayers(at(12));
    EXPECT_EQ(after.layers[1].targetRect, (model::Rect{{0, 0}, {1920, 1080}}));
    // A layer that has left stays in the list at opacity 0, so the indices hold throughout. Its
    // 960 x 1080 shrinks about (480, 540) to 720 x 810, with its origin at (120, 135).
    EXPECT_EQ(after.layers[0].targetRect, (model::Rect{{120, 135}, {720, 810}}));  // left, at 75 %
    EXPECT_EQ(after.layers[0].opacity, 0.0);
    EXPECT_EQ(after.layers[2].targetRect, (model::Rect{{1520, 780}, {400, 300}}));
    EXPECT_EQ(after.layers[2].opacity, 1.0);
    // With no duration there is no progress to compute, so the end state applies at any time. That
    // includes 0.0, before the start at 10, where a transition with a length would still report
    // its start.
    instruction.timeRange.duration = MediaTime::zero();
    for (const double time : {0.0, 10.0, 50.0}) {
        SCOPED_TRACE(time);
        EXPECT_EQ(instruction.effectiveLayers(at(time)).layers[1].targetRect, (model::Rect{{0, 0}, {1920, 1080}}));
        EXPECT_TRUE(instruction.effectiveLayers(at(time)).panelShadow);
    }
}

}  // namespace
}  // namespace glimra::render
