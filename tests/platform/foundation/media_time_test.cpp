/*
 * Checks media time arithmetic at the edges of 64-bit ticks, in two halves: results that cannot be
 * represented must come back invalid, and results that only just fit must keep their value.
 * Addition, subtraction, timescale conversion and ranges are covered in both.
 */
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "platform/foundation/media_time.h"

namespace glimra {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Results that do not fit 64-bit ticks are invalid: never a wrapped or pinned time that would
// compare as a real one.
TEST(MediaTimeLimitsTest, ResultsBeyondTheTickRangeAreInvalid) {
    struct Case {
        const char* name;
        MediaTime result;
    };
    // In the fourth row one second becomes 600 ticks of the finer timescale, and kMax - 100 + 600
    // no longer fits.
    const Case overflowing[] = {
        {"sum past the largest tick", MediaTime{kMax, 600} + MediaTime{1, 600}},
        {"difference past the smallest tick", MediaTime{kMin + 1, 1} - MediaTime{10, 1}},
        {"difference of opposite extremes", MediaTime{kMax, 1} - MediaTime{-1, 1}},
        {"sum after moving to the finer timescale", MediaTime{1, 1} + MediaTime{kMax - 100, 600}},
        {"finer timescale cannot hold the value", MediaTime{kMax / 2, 1}.convertedTo(600)},
        {"negative value into a finer timescale", MediaTime{kMin / 2, 1}.convertedTo(48000)},
        {"end of a range reaching past the largest tick", MediaTimeRange{{kMax - 10, 1}, {100, 1}}.end()},
    };
    for (const Case& c : overflowing)
        EXPECT_FALSE(c.result.isValid()) << c.name << ": " << c.result.description();
    // kMax - 5 lies after the start, so an end pinned to kMax would wrongly contain it.
    EXPECT_FALSE((MediaTimeRange{{kMax - 10, 1}, {100, 1}}).contains({kMax - 5, 1}))
        << "a range whose end cannot be represented contains nothing rather than a wrapped span";
}

TEST(MediaTimeLimitsTest, ExtremeValuesThatFitStayExact) {
    EXPECT_EQ((MediaTime{kMax - 1, 600} + MediaTime{1, 600}).value, kMax);
    EXPECT_EQ((MediaTime{kMin + 1, 600} - MediaTime{1, 600}).value, kMin);
    EXPECT_EQ((MediaTime{kMin, 1200}).convertedTo(600).value, kMin / 2);
    // kMax is 600 × 15372286728091293 + 7, and the remaining 7/600 is dropped.
    EXPECT_EQ((MediaTime{kMax, 600}).convertedTo(1).value, int64_t{15372286728091293});
    EXPECT_EQ((MediaTime{kMax, 1}).convertedTo(1), (MediaTime{kMax, 1}));
    // The span is (2^62 - 1) + 2^62 = 2^63 - 1, exactly kMax, the longest duration that fits.
    const MediaTimeRange wide = MediaTimeRange::fromStartEnd({kMin / 2, 1}, {kMax / 2, 1});
    EXPECT_TRUE(wide.isValid());
    EXPECT_TRUE(wide.contains(MediaTime::zero()));
}

}  // namespace
}  // namespace glimra
