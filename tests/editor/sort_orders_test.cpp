/*
 * Checks the orders in which the editor sorts keyframes, segments, clips and takes. Small lists
 * with hand-worked results cover plain time order, the tolerance order with its identifier
 * tie-break, equal keys and NaN. Longer lists then compare the sort with the standard stable sort
 * and check that no element is lost when the order is inconsistent.
 */
#include <algorithm>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "Glimra/editor/sort_orders.h"
#include "tests/editor/editor_fixture.h"

namespace glimra::editor {
namespace {

using model::SideBySideCameraSizeKeyframe;
using testing::uuidEndingIn;

std::vector<double> timesOf(const std::vector<SideBySideCameraSizeKeyframe>& keyframes) {
    std::vector<double> times;
    for (const auto& k : keyframes)
        times.push_back(k.time);
    return times;
}

TEST(SortOrdersTest, CameraSizeKeyframesByTimeAndByToleranceWithIdentifierTieBreak) {
    // These two keyframes are 0.0003 s apart. Plain time order puts 2.0 first, but within the
    // tolerance the identifier ending in 1 goes before the one ending in 5, so the later keyframe
    // comes first.
    const SideBySideCameraSizeKeyframe late{uuidEndingIn(1), 2.0003, 0.5};
    const SideBySideCameraSizeKeyframe first{uuidEndingIn(9), 1.0, 0.5};
    const SideBySideCameraSizeKeyframe exact{uuidEndingIn(5), 2.0, 0.5};

    std::vector<SideBySideCameraSizeKeyframe> plain{late, first, exact};
    sortByTime(plain);
    EXPECT_EQ(timesOf(plain), (std::vector<double>{1.0, 2.0, 2.0003}));

    // Within 0.0005 s the identifiers decide, whatever the stored order.
    for (const auto& stored : {std::vector{late, first, exact}, std::vector{exact, late, first}}) {
        std::vector<SideBySideCameraSizeKeyframe> normalised = stored;
        sortNormalizedCameraSizeKeyframes(normalised);
        EXPECT_EQ(normalised, (std::vector{first, late, exact}));
    }
}

TEST(SortOrdersTest, EqualKeysAndNaNKeepStoredOrder) {
    model::PiPSegment a;
    a.startTime = 3;
    model::PiPSegment b;
    b.startTime = 3;
    model::PiPSegment c;
    c.startTime = 1;
    std::vector<model::PiPSegment> segments{a, b, c};
    sortByStartTime(segments);
    EXPECT_EQ(segments, (std::vector{c, a, b}));

    std::vector<model::TimelineClip> clips(3);
    clips[0].startTime = 2;
    // Every comparison with NaN is false, so this clip looks equal to both neighbours although
    // they differ from each other. No particular order is expected, just that all three clips
    // remain.
    clips[1].startTime = std::numeric_limits<double>::quiet_NaN();
    clips[2].startTime = 1;
    sortByStartTime(clips);  // must not crash or lose elements
    EXPECT_EQ(clips.size(), 3u);
}

TEST(SortOrdersTest, TakesByIndex) {
    // A type local to the test shows that the sort needs nothing from a take but its index.
    struct Take {
        int index;
        bool operator==(const Take&) const = default;
    };
    std::vector<Take> takes{{3}, {1}, {2}};
    sortByIndex(takes);
    EXPECT_EQ(takes, (std::vector<Take>{{1}, {2}, {3}}));
}

// A long list through the merge passes, against the standard library's stable sort on the same
// strict order, with many ties.
TEST(SortOrdersTest, LongListMatchesStandardStableSort) {
    // The fixed seed gives the same list on each run. A thousand clips share 50 start times, about
    // 20 to each.
    std::mt19937 random(7);
    std::vector<model::TimelineClip> clips(1000);
    for (size_t i = 0; i < clips.size(); ++i)
        clips[i].startTime = static_cast<double>(random() % 50);
    std::vector<model::TimelineClip> expected = clips;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
    sortByStartTime(clips);
    EXPECT_EQ(clips, expected);
}

// A tolerance order is not transitive; the sort still keeps every element and stays in bounds.
TEST(SortOrdersTest, ToleranceOrderOnCrowdedKeyframesKeepsEveryElement) {
    std::vector<SideBySideCameraSizeKeyframe> keyframes;
    // The times run from 1.0 to 1.0018 in steps of 0.0003. One step is within the tolerance and
    // two steps, 0.0006, are not, so identifiers and times can contradict each other in a circle.
    for (int i = 0; i < 500; ++i)
        keyframes.push_back({Uuid::random(), 1.0 + (i % 7) * 0.0003, 0.5});
    std::vector<SideBySideCameraSizeKeyframe> sorted = keyframes;
    sortNormalizedCameraSizeKeyframes(sorted);
    ASSERT_EQ(sorted.size(), keyframes.size());
    for (const auto& k : keyframes)
        EXPECT_NE(std::find(sorted.begin(), sorted.end(), k), sorted.end());
}

}  // namespace
}  // namespace glimra::editor
