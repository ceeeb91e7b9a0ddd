/*
 * Checks the two steps that turn stored side by side keyframes into a camera share.
 * normalizedRatioKeyframes clamps, sorts and merges them for an export of a given length, and
 * keyframedSideBySideRatio reads the share at a time from such a list, or returns the given
 * default. defaultCameraShare supplies a default from the layout.
 */
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/smart_canvas/core/ratio_keyframes.h"

namespace glimra::smart_canvas {
namespace {

using Layout = CanvasLayout;
using Keys = std::vector<SideBySideCameraSizeKeyframe>;

// The id must be valid UUID text, since the parse result is dereferenced unchecked.
SideBySideCameraSizeKeyframe key(const char* id, double time, double ratio) {
    return {*Uuid::parse(id), time, ratio};
}

// The ids differ only in their last digit, so their text sorts A, B, C; the merging cases rely on
// that.
const char* const kIdA = "00000000-0000-0000-0000-00000000000A";
const char* const kIdB = "00000000-0000-0000-0000-00000000000B";
const char* const kIdC = "00000000-0000-0000-0000-00000000000C";

TEST(RatioKeyframesTest, AutomationOffGivesNoKeyframes) {
    EXPECT_TRUE(normalizedRatioKeyframes({key(kIdA, 1, 0.5), key(kIdB, 2, 0.6)}, false, 10).empty());
}

TEST(RatioKeyframesTest, ClampsIntoTheExportAndSortsByTime) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Times are held to 0 to 10 and ratios to 0.1 to 1.0; a NaN ratio ends at the lower limit.
    const Keys keys = normalizedRatioKeyframes({key(kIdA, 15, 3), key(kIdB, -2, 0.05), key(kIdC, 5, nan)}, true, 10);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], key(kIdB, 0, 0.1));
    EXPECT_EQ(keys[1], key(kIdC, 5, 0.1));
    EXPECT_EQ(keys[2], key(kIdA, 10, 1.0));

    // A negative export length counts as zero, so the keyframe moves to 0 and is kept.
    const Keys negative = normalizedRatioKeyframes({key(kIdA, 3, 0.5)}, true, -4);
    ASSERT_EQ(negative.size(), 1u);
    EXPECT_EQ(negative[0].time, 0);
}

TEST(RatioKeyframesTest, KeyframesUnderAMillisecondApartFoldIntoOne) {
    struct Case {
        const char* name;
        Keys stored;
        Keys expected;
    };
    // In the chain, A and C are 1.6 ms apart, yet each is 0.8 ms from B, so all three fold into C.
    const Case cases[] = {
        // Practically simultaneous: ordered by id text whatever the stored order, the last survives.
        {"same instant", {key(kIdB, 1.0003, 0.4), key(kIdA, 1.0, 0.7)}, {key(kIdB, 1.0003, 0.4)}},
        {"same instant reversed", {key(kIdA, 1.0003, 0.4), key(kIdB, 1.0, 0.7)}, {key(kIdB, 1.0, 0.7)}},
        {"later wins", {key(kIdB, 2.0008, 0.4), key(kIdA, 2.0, 0.7)}, {key(kIdB, 2.0008, 0.4)}},
        {"chain collapses",
         {key(kIdA, 0, 0.2), key(kIdB, 0.0008, 0.3), key(kIdC, 0.0016, 0.9)},
         {key(kIdC, 0.0016, 0.9)}},
        {"apart enough", {key(kIdA, 0, 0.2), key(kIdB, 0.002, 0.3)}, {key(kIdA, 0, 0.2), key(kIdB, 0.002, 0.3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalizedRatioKeyframes(c.stored, true, 10), c.expected);
    }
}

TEST(RatioKeyframesTest, ShareEasesBetweenKeyframesAndHoldsOutside) {
    const Keys keys = {key(kIdA, 0, 0.2), key(kIdB, 10, 0.8)};
    EXPECT_DOUBLE_EQ(keyframedSideBySideRatio(keys, 5, 0.5, 20), 0.5);
    // A quarter of the way gives 0.2 + 0.25 * 0.6 = 0.35, so progress is proportional to time
    // here.
    EXPECT_DOUBLE_EQ(keyframedSideBySideRatio(keys, 2.5, 0.5, 20), 0.35);
    EXPECT_DOUBLE_EQ(keyframedSideBySideRatio(keys, -1, 0.5, 20), 0.2);
    EXPECT_DOUBLE_EQ(keyframedSideBySideRatio(keys, 12, 0.5, 20), 0.8);
    EXPECT_DOUBLE_EQ(keyframedSideBySideRatio({key(kIdA, 3, 0.9)}, 3, 0.42, 20), 0.42) << "one keyframe is ignored";
    EXPECT_DOUBLE_EQ(keyframedSideBySideRatio({}, 3, 0.42, 20), 0.42);
}

TEST(RatioKeyframesTest, DefaultShareIsTheCameraSideOfTheSplit) {
    // With true the layout's 0.7 is the screen's part and the camera gets 1 - 0.7; with false 0.7
    // is already the camera's.
    EXPECT_DOUBLE_EQ(defaultCameraShare({Layout::SideBySide{0.7, true}}), 0.3);
    EXPECT_DOUBLE_EQ(defaultCameraShare({Layout::SideBySide{0.7, false}}), 0.7);
    EXPECT_DOUBLE_EQ(defaultCameraShare({Layout::SideBySide{1.0, true}}), 0) << "not raised to the keyframe floor";
    EXPECT_DOUBLE_EQ(defaultCameraShare({Layout::SideBySide{-3, false}}), 0);
    EXPECT_DOUBLE_EQ(defaultCameraShare({Layout::Stacked{}}), 0.5);
}

}  // namespace
}  // namespace glimra::smart_canvas
