/*
 * Pins down the arithmetic of media times held as a tick count over a timescale, and of the ranges
 * built from them. Times are compared as exact fractions, so equal instants may carry different
 * timescales, and an invalid time sorts below the valid ones. The range checks rest on that
 * ordering and on subtraction, since a range stores a start and a duration rather than an end.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "platform/foundation/media_time.h"

namespace glimra {
namespace {

// An invalid time answers false to the zero and sign tests too, so neither can stand in for
// isValid().
TEST(MediaTimeTest, InvalidZeroAndNegative) {
    const MediaTime invalid = MediaTime::invalid();
    EXPECT_FALSE(invalid.isValid());
    EXPECT_FALSE(invalid.isZero());
    EXPECT_FALSE(invalid.isNegative());
    EXPECT_TRUE(std::isnan(invalid.seconds()));
    EXPECT_EQ(invalid.description(), "invalid");

    EXPECT_TRUE(MediaTime::zero().isZero());
    EXPECT_TRUE((MediaTime{-1, 600}).isNegative());
    EXPECT_FALSE((MediaTime{5, -600}).isValid());  // negative timescales are not times
    EXPECT_FALSE(MediaTime::fromSeconds(NAN).isValid());
    EXPECT_FALSE(MediaTime::fromSeconds(INFINITY).isValid());
    // Even at one tick a second, 1e30 is far past the 64-bit limit of about 9.2e18.
    EXPECT_FALSE(MediaTime::fromSeconds(1e30).isValid());
}

TEST(MediaTimeTest, ComparesExactlyAcrossTimescales) {
    struct Case {
        MediaTime a, b;
        std::strong_ordering expected;
    };
    // Cross products decide the order: 1001 * 600 = 600600 against 20 * 30000 = 600000 makes the
    // first greater. Doubles could not tell INT64_MAX from INT64_MAX - 1.
    const Case cases[] = {
        {{20, 600}, {1, 30}, std::strong_ordering::equal},
        {{1001, 30000}, {20, 600}, std::strong_ordering::greater},  // 1/29.97 s is a little longer
        {{-1, 600}, MediaTime::zero(), std::strong_ordering::less},
        {MediaTime::invalid(), {-1000000, 1}, std::strong_ordering::less},
        {MediaTime::invalid(), MediaTime::invalid(), std::strong_ordering::equal},
        // Products that overflow 64 bits still compare right.
        {{INT64_MAX, 1}, {INT64_MAX - 1, 1}, std::strong_ordering::greater},
        {{INT64_MAX / 2, 1000000000}, {INT64_MAX / 2, 999999999}, std::strong_ordering::less},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a <=> c.b, c.expected) << c.a.description() << " vs " << c.b.description();
    }
}

TEST(MediaTimeTest, ArithmeticAndConversion) {
    EXPECT_EQ((MediaTime{30, 600} - MediaTime{1, 30}), (MediaTime{10, 600}));
    // 10/600 and 1/60 are the same instant, so the timescale kept by the result needs its own
    // check.
    EXPECT_EQ((MediaTime{30, 600} - MediaTime{1, 30}).timescale, 600);
    EXPECT_EQ((MediaTime{1, 30} + MediaTime{1, 600}), (MediaTime{21, 600}));
    EXPECT_FALSE((MediaTime{1, 600} - MediaTime::invalid()).isValid());
    EXPECT_TRUE((MediaTime{1, 600} - MediaTime{2, 600}).isNegative());

    EXPECT_EQ(minTime({1, 30}, {19, 600}), (MediaTime{19, 600}));
    EXPECT_EQ(maxTime(MediaTime::invalid(), {0, 1}), MediaTime::zero());

    EXPECT_EQ(MediaTime::fromSeconds(1.5), (MediaTime{900, 600}));
    EXPECT_EQ(MediaTime::fromSeconds(-0.25, 48000).value, -12000);
    EXPECT_DOUBLE_EQ((MediaTime{1001, 30000}).seconds(), 1001.0 / 30000.0);
    // Conversion rounds to the nearest tick, halves away from zero.
    EXPECT_EQ((MediaTime{1, 1200}).convertedTo(600).value, 1);
    EXPECT_EQ((MediaTime{-1, 1200}).convertedTo(600).value, -1);
    // 1001 * 600 / 30000 = 20.02, so the conversion drops a fraction of a tick.
    EXPECT_EQ((MediaTime{1001, 30000}).convertedTo(600).value, 20);
    EXPECT_EQ((MediaTime{20, 600}).description(), "20/600");
}

TEST(MediaTimeTest, Ranges) {
    const MediaTimeRange a{{0, 600}, {600, 600}};
    // Start 300 and end 900 give a duration of 600 ticks; the overlap with a then runs from 300 to
    // 600.
    const MediaTimeRange b = MediaTimeRange::fromStartEnd({300, 600}, {900, 600});
    EXPECT_TRUE(a.contains({599, 600}));
    EXPECT_FALSE(a.contains({600, 600}));  // half-open
    EXPECT_EQ(a.intersection(b), (MediaTimeRange{{300, 600}, {300, 600}}));

    const MediaTimeRange apart{{2, 1}, {1, 1}};
    const MediaTimeRange none = a.intersection(apart);
    EXPECT_TRUE(none.isEmpty());
    // Ranges that don't meet give an empty one placed at the later start.
    EXPECT_EQ(none.start, (MediaTime{2, 1}));

    EXPECT_FALSE((MediaTimeRange{{0, 1}, {-1, 1}}).isValid());
    EXPECT_TRUE(MediaTimeRange{}.isEmpty());
    EXPECT_FALSE(MediaTimeRange{}.contains(MediaTime::zero()));
}

}  // namespace
}  // namespace glimra
