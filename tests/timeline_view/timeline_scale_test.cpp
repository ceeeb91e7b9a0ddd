/*
 * Checks the arithmetic that places time on the canvas: points per second from the zoom, content
 * width, the time range in view, time labels, conversion to int and the filter on width changes.
 * Many cases feed NaN, infinite or out-of-range values, which must come out as usable numbers.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/timeline_view/core/timeline_scale.h"

namespace glimra::timeline_view {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TimelineScaleTest, PixelsPerSecond) {
    const struct {
        double zoom;
        double pps;
    } cases[] = {{1, 60}, {0.05, 3}, {0.049, 3}, {0.01, 3}, {0.5, 30}, {3, 180}, {10, 180}, {kNaN, 60}, {kInf, 60}};
    // The scale is 60 times the zoom, held between 0.05 and 3; a non-finite zoom counts as 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        EXPECT_DOUBLE_EQ(pixelsPerSecond(c.zoom), c.pps);
    }
}

TEST(TimelineScaleTest, DurationAndContentWidth) {
    EXPECT_EQ(safeDuration(-1), 0);
    EXPECT_EQ(safeDuration(kNaN), 0);
    // Durations are capped at 43200 s, which is 12 hours.
    EXPECT_EQ(safeDuration(90000), 43200);
    EXPECT_EQ(contentWidth(0, 0, 60), 500);      // an empty project before the width is known
    EXPECT_EQ(contentWidth(800, 0, 60), 800);    // max(W, 500)
    EXPECT_EQ(contentWidth(800, 10, 60), 1400);  // W + D * pps
    EXPECT_EQ(contentWidth(kNaN, 10, 60), 600);  // a non-finite width counts as 0
    EXPECT_EQ(contentWidth(1920, 43200, 180), 1920 + 43200.0 * 180);
}

TEST(TimelineScaleTest, VisibleTimeRange) {
    // At 30 s, 1000 points at 100 a second show 10 s: 1.5 before the time and 8.5 after. A margin
    // of 1.5 s either side gives 27 to 40.
    const struct {
        double time, duration, width, pps;
        TimeRange expected;
    } cases[] = {
        {0, 0, 1000, 60, {0, 1.5}},  // empty project
        {0, 0, 0, 60, {0, 1.5}},     // first render, no width yet
        {30, 100, 1000, 100, {30 - 1.5 - 1.5, 30 + 8.5 + 1.5}},
        {99, 100, 1000, 100, {99 - 3, 101.5}},    // the end caps the upper bound at D + 1.5
        {500, 100, 1000, 100, {105 - 3, 101.5}},  // time clamped to D + 5; upper raised to lower
        {kNaN, 100, 1000, 100, {0, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        const auto range = visibleTimeRange(c.time, c.duration, c.width, c.pps);
        EXPECT_DOUBLE_EQ(range.lower, c.expected.lower);
        // For time 500 the lower bound is 102, above the cap of 101.5, so the upper is raised to
        // 102 and the range is empty, not reversed.
        EXPECT_DOUBLE_EQ(range.upper, std::max(c.expected.upper, c.expected.lower));
    }
}

TEST(TimelineScaleTest, TimeFormatsAndSaturation) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{75.456, "1:15.45"},  {3600, "60:00.00"}, {-2, "0:00.00"}, {59.999, "0:59.99"},
                 {50000, "720:00.00"}, {kNaN, "0:00.00"},  {0.5, "0:00.50"}};
    // Hundredths are cut, not rounded, so 59.999 never shows as 60 seconds. Minutes run past 59
    // without an hours field.
    for (const auto& c : cases)
        EXPECT_EQ(formatPreciseTime(c.seconds), c.text) << c.seconds;

    // The second argument is the result for NaN.
    EXPECT_EQ(saturatingInt(kNaN, 7), 7);
    EXPECT_EQ(saturatingInt(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(saturatingInt(-1e300), std::numeric_limits<int>::min());
    EXPECT_EQ(saturatingInt(-2.9), -2);

    // A change of exactly 1 point is still ignored.
    EXPECT_FALSE(acceptsWidthChange(800, 801));
    EXPECT_TRUE(acceptsWidthChange(800, 801.5));
    EXPECT_TRUE(acceptsWidthChange(0, 800));
}

}  // namespace
}  // namespace glimra::timeline_view
