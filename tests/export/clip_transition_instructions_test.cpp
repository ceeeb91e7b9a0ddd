// Clip transitions on the alternating camera tracks: plain spans, transition spans and black gaps.
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/export/clip_transition_instructions.h"
#include "tests/preview/preview_composition_fixtures.h"

namespace glimra::exporter {
namespace {

using model::TransitionType;
using preview::testing::expectTransformNear;
using preview::testing::makeComposition;
using preview::testing::seconds;

// Checks the timing of clip transitions in two places: the video instructions built for two
// alternating tracks, and the times at which each clip's picture ends. The helpers make clips from
// bare times and reduce instructions to spans with track ids, so that a whole timeline compares as
// one value. The ramps' opacities and transforms are then read from the layers at chosen times. In
// both places a crossfade lasts 0.3 s, a slide 0.25 s and a zoom 0.2 s, cut short where the
// incoming clip ends sooner.
model::TimelineClip clip(double start, double end, std::optional<TransitionType> in = std::nullopt) {
    model::TimelineClip c;
    c.startTime = start;
    c.endTime = end;
    c.transitionIn = in;
    return c;
}

// (start, end, track ids top first) of each instruction.
using Shape = std::vector<std::tuple<double, double, std::vector<composition::TrackId>>>;
// Layer order is kept, so {1, 2} and {2, 1} are different shapes; a span without layers gives an
// empty id list, which stands for black.
Shape shape(const std::vector<composition::VideoInstruction>& list) {
    Shape out;
    for (const auto& i : list) {
        std::vector<composition::TrackId> ids;
        for (const auto& l : i.layers)
            ids.push_back(l.trackId());
        out.emplace_back(i.timeRange.start.seconds(), i.timeRange.end().seconds(), ids);
    }
    return out;
}

class ClipTransitions : public ::testing::Test {
protected:
    // Both tracks have the size of the frame asked for, so the transforms expected below hold only
    // the transition's own movement.
    std::vector<composition::VideoInstruction> build(const std::vector<model::TimelineClip>& clips,
                                                     double duration = 10) {
        return buildClipTransitionInstructions(*c.track(1), *c.track(2), clips, {1920, 1080}, seconds(duration));
    }
    composition::Composition c = makeComposition({{1920, 1080}, {1920, 1080}});
};

TEST_F(ClipTransitions, SpansTileTheDuration) {
    struct Case {
        const char* name;
        std::vector<model::TimelineClip> clips;
        double duration;
        Shape expected;
    };
    // A slide into a clip of 0.2 s ends with that clip at 5.2, not at 5.25. The clips of the gap
    // case are listed out of order, yet the one starting at 1 gets track 1. In the overlap the
    // ramp starts at the incoming clip's start, 4, and not at the outgoing end, 6; the last span
    // stops at the duration, 10.
    const Case cases[] = {
        {"crossfade",
         {clip(0, 5), clip(5, 10, TransitionType::crossfade)},
         10,
         {{0, 5, {1}}, {5, 5.3, {1, 2}}, {5.3, 10, {2}}}},
        {"first clip's transition and a cut",
         {clip(0, 4, TransitionType::zoom), clip(4, 10, TransitionType::cut)},
         10,
         {{0, 4, {1}}, {4, 10, {2}}}},
        {"slide longer than the clip",
         {clip(0, 5), clip(5, 5.2, TransitionType::slideLeft), clip(5.2, 10)},
         10,
         {{0, 5, {1}}, {5, 5.2, {1, 2}}, {5.2, 10, {1}}}},
        {"gaps are black", {clip(5, 6), clip(1, 3)}, 8, {{0, 1, {}}, {1, 3, {1}}, {3, 5, {}}, {5, 6, {2}}, {6, 8, {}}}},
        {"overlap and past the end",
         {clip(0, 6), clip(4, 12, TransitionType::crossfade)},
         10,
         {{0, 4, {1}}, {4, 4.3, {1, 2}}, {4.3, 10, {2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Inside the loop c is the case and hides the fixture's composition of that name; build
        // still reads the member.
        EXPECT_EQ(shape(build(c.clips, c.duration)), c.expected);
    }
    // No clips and no duration give an empty list, not a black span of zero length.
    EXPECT_TRUE(build({}, 0).empty());
}

TEST_F(ClipTransitions, RampsOfEachStyle) {
    // Index 1 is the ramp: the plain span of the first clip comes before it and that of the second
    // after it. Layer 0 is the outgoing clip, on top.
    const auto fade = build({clip(0, 5), clip(5, 10, TransitionType::crossfade)})[1];
    // The outgoing picture fades out over the whole incoming one: the two mix, with no dip to black.
    EXPECT_FLOAT_EQ(fade.layers[0].opacityAt(seconds(5.15)), 0.5);
    EXPECT_FLOAT_EQ(fade.layers[1].opacityAt(seconds(5.15)), 1);

    const auto zoom = build({clip(0, 5), clip(5, 10, TransitionType::zoom)})[1];
    EXPECT_EQ(zoom.timeRange.end(), seconds(5.2));
    // Growing by half about the middle of the frame moves the origin by 960 - 1.5 * 960 = -480 and
    // 540 - 1.5 * 540 = -270.
    expectTransformNear(zoom.layers[0].transformAt(seconds(5.2)), {1.5, 0, 0, 1.5, -480, -270});
    EXPECT_FLOAT_EQ(zoom.layers[0].opacityAt(seconds(5.2)), 0);
    EXPECT_FLOAT_EQ(zoom.layers[1].opacityAt(seconds(5.1)), 1);

    const auto right = build({clip(0, 5), clip(5, 10, TransitionType::slideRight)})[1];
    // Both pictures travel one frame width, 1920, to the right, so the incoming one's right edge
    // stays on the outgoing one's left edge throughout.
    expectTransformNear(right.layers[0].transformAt(seconds(5.25)), {1, 0, 0, 1, 1920, 0});
    expectTransformNear(right.layers[1].transformAt(seconds(5)), {1, 0, 0, 1, -1920, 0});
    expectTransformNear(right.layers[1].transformAt(seconds(5.25)), {1, 0, 0, 1, 0, 0});
}

// The outgoing clip's picture runs on under the ramp into the next clip, which comes in at its end
// or before it (within the 0.01 s the timeline takes as meeting).
TEST(ClipPictureEnds, RunOnUnderTheRampIntoTheNextClip) {
    struct Case {
        const char* name;
        std::vector<model::TimelineClip> clips;
        std::vector<double> expected;
    };
    // The ramp counts from the incoming clip's start: 2.005 + 0.3 gives 2.305 although the
    // outgoing clip ends at 2. A clip's own end stands where it is later, as 3 is against 2.3, and
    // the last clip keeps its end.
    const Case cases[] = {
        {"crossfade, slide and zoom",
         {clip(0, 2), clip(2, 4, TransitionType::crossfade), clip(4, 6, TransitionType::slideLeft),
          clip(6, 8, TransitionType::zoom)},
         {2.3, 4.25, 6.2, 8}},
        {"a cut and no transition", {clip(0, 2), clip(2, 4, TransitionType::cut), clip(4, 6)}, {2, 4, 6}},
        {"a gap the timeline takes as meeting", {clip(0, 2), clip(2.005, 4, TransitionType::crossfade)}, {2.305, 4}},
        {"a gap", {clip(0, 2), clip(2.5, 4, TransitionType::crossfade)}, {2, 4}},
        {"an overlap shorter than the ramp", {clip(0, 2.1), clip(2, 4, TransitionType::crossfade)}, {2.3, 4}},
        {"an overlap longer than the ramp", {clip(0, 3), clip(2, 4, TransitionType::crossfade)}, {3, 4}},
        {"the ramp cut at the incoming clip's end", {clip(0, 2), clip(2, 2.1, TransitionType::slideRight)}, {2.1, 2.1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> ends = preview::clipPictureEnds(c.clips);
        // Ends match the clips by index, so a differing count has to stop the test before the loop
        // reads past the expected values.
        ASSERT_EQ(ends.size(), c.expected.size());
        for (size_t i = 0; i < ends.size(); ++i)
            EXPECT_NEAR(ends[i], c.expected[i], 1e-9) << "clip " << i;
    }
}

}  // namespace
}  // namespace glimra::exporter
