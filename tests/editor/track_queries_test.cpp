/*
 * Checks the questions asked of a list of tracks: whether a clip has a transition in, which track
 * comes first for a role, how tracks read as lines of text, and which clips of one track form a
 * transition pair. Tracks are built by hand and passed straight to the functions, so no editor is
 * opened.
 */
#include <gtest/gtest.h>

#include "Glimra/editor/clip_trim_rules.h"
#include "Glimra/editor/track_queries.h"
#include "tests/editor/editor_fixture.h"

namespace glimra::editor {
namespace {

using model::TimelineClip;
using model::TrackType;
using model::TransitionType;
using testing::makeClip;
using testing::makeTrack;

TEST(TrackQueriesTest, ExportQuestions) {
    TimelineClip faded = makeClip(5, 9);
    // A cut counts too: what matters is that transitionIn is set, not which type it holds.
    faded.transitionIn = TransitionType::cut;
    const auto screen = makeTrack(TrackType::screen, {makeClip(0, 1)});
    const auto primary = makeTrack(TrackType::primary, {makeClip(0, 5), faded, makeClip(9, 10)});
    const auto secondary = makeTrack(TrackType::secondary, {});
    EXPECT_TRUE(anyHasTransitionIn(primary.clips));
    EXPECT_FALSE(anyHasTransitionIn(screen.clips));
    EXPECT_EQ(firstPrimary({screen, primary}), primary);
    EXPECT_FALSE(firstPrimary({screen, secondary}));
    EXPECT_EQ(firstSecondaryOrScreen({primary, secondary, screen}), secondary);
    EXPECT_EQ(summaryLines({primary, secondary}), (std::vector<std::string>{"Primary(3 clips)", "Secondary(0 clips)"}));
}

TEST(TrackQueriesTest, TransitionPairsMeetInTimeOrder) {
    TimelineClip first = makeClip(0, 5);
    // The 0.005 s gap still counts as meeting, while the 0.02 s gap of the gapped clip does not.
    TimelineClip second = makeClip(5.005, 9);
    second.transitionIn = TransitionType::crossfade;
    TimelineClip gapped = second;
    gapped.startTime = 5.02;
    TimelineClip plain = second;
    plain.transitionIn.reset();
    const struct Case {
        const char* name;
        std::vector<TimelineClip> clips;
        size_t pairs;
    } cases[] = {{"meeting", {first, second}, 1},
                 {"stored out of time order", {second, first}, 1},
                 {"a gap of 0.02 s", {first, gapped}, 0},
                 {"no transition", {first, plain}, 0},
                 {"one clip", {second}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pairs = transitionClipPairs(makeTrack(TrackType::primary, c.clips));
        ASSERT_EQ(pairs.size(), c.pairs);
        if (c.pairs == 1) {
            // The earlier clip comes first in the pair even when the track stores it second.
            EXPECT_EQ(pairs[0].first.id, first.id);
            EXPECT_EQ(pairs[0].second.id, second.id);
        }
    }
}

}  // namespace
}  // namespace glimra::editor
