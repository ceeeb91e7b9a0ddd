#include <cmath>

#include <gtest/gtest.h>

#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"
#include "tests/platform/graphics/graphics_fixtures.h"

namespace glimra::graphics {
namespace {

using namespace fixtures;

TEST(GeneratorTest, ConstantColourIsPremultiplied) {
    Frame frame = Frame::allocate(3, 3);
    fillColor(frame, {1.0f, 0.5f, 0.0f, 0.5f});
    EXPECT_EQ(frame.pixel(2, 2), argb(128, 128, 64, 0));
    fillColor(frame, {NAN, 2.0f, -1.0f, 1.0f});
    EXPECT_EQ(frame.pixel(0, 0), argb(255, 0, 255, 0));
}

TEST(GeneratorTest, LinearGradientInterpolatesLightBetweenStops) {
    Frame frame = Frame::allocate(101, 2);
    // Stops out of order on purpose; the run from x = 0.5 to 100.5 spans pixel centres exactly.
    fillGradient(frame, LinearGradient{{0.5, 0}, {100.5, 0}, {{1.0f, {1, 1, 1, 1}}, {0.0f, {0, 0, 0, 1}}}});
    EXPECT_EQ(frame.pixel(0, 0), argb(255, 0, 0, 0));
    EXPECT_EQ(frame.pixel(100, 1), argb(255, 255, 255, 255));
    EXPECT_NEAR(redOf(frame.pixel(50, 0)), codeOf(0.5f), 1);
    EXPECT_NEAR(redOf(frame.pixel(20, 0)), codeOf(0.2f), 1);
    // A fade to transparent keeps its colour instead of passing through grey.
    fillGradient(frame, LinearGradient{{0, 0}, {101, 0}, {{0.0f, {1, 0, 0, 1}}, {1.0f, {1, 0, 0, 0}}}});
    const uint32_t middle = frame.pixel(50, 0);
    EXPECT_EQ(redOf(middle), alphaOf(middle));
    EXPECT_EQ(greenOf(middle), 0);
}

TEST(GeneratorTest, RadialGradientAndDegenerateGeometry) {
    Frame frame = Frame::allocate(21, 21);
    fillGradient(frame, RadialGradient{{10.5, 10.5}, 10.0, {{0.0f, {1, 1, 1, 1}}, {1.0f, {0, 0, 1, 1}}}});
    EXPECT_EQ(frame.pixel(10, 10), argb(255, 255, 255, 255));
    EXPECT_EQ(frame.pixel(0, 0), argb(255, 0, 0, 255));
    EXPECT_EQ(frame.pixel(10, 3), frame.pixel(17, 10));  // same distance, same colour
    // Zero length or radius shows the last stop; no stops give transparency.
    fillGradient(frame, RadialGradient{{5, 5}, 0.0, {{0.0f, {1, 0, 0, 1}}, {1.0f, {0, 1, 0, 1}}}});
    EXPECT_EQ(frame.pixel(5, 5), argb(255, 0, 255, 0));
    fillGradient(frame, LinearGradient{{3, 3}, {3, 3}, {{0.0f, {1, 0, 0, 1}}, {1.0f, {0, 1, 0, 1}}}});
    EXPECT_EQ(frame.pixel(5, 5), argb(255, 0, 255, 0));
    fillGradient(frame, LinearGradient{{0, 0}, {1, NAN}, {}});
    EXPECT_EQ(frame.pixel(5, 5), 0u);
}

// Stops placed at an infinite position sit at the matching end of the gradient, as Cairo-drawn
// gradients place them; the colours between must not turn into NaN and come out transparent.
TEST(GeneratorTest, InfiniteStopPositionsSitAtTheEnds) {
    Frame frame = Frame::allocate(101, 1);
    fillGradient(frame, LinearGradient{{0.5, 0}, {100.5, 0}, {{-INFINITY, {1, 0, 0, 1}}, {INFINITY, {0, 0, 1, 1}}}});
    EXPECT_EQ(frame.pixel(0, 0), argb(255, 255, 0, 0));
    EXPECT_EQ(frame.pixel(100, 0), argb(255, 0, 0, 255));
    const uint32_t middle = frame.pixel(50, 0);
    EXPECT_EQ(alphaOf(middle), 255);
    EXPECT_NEAR(redOf(middle), codeOf(0.5f), 1);
    EXPECT_NEAR(blueOf(middle), codeOf(0.5f), 1);
}

TEST(GeneratorTest, NoiseDependsOnlyOnPositionAndSeed) {
    Frame a = Frame::allocate(300, 100);
    Frame b = Frame::allocate(300, 100);
    setParallelThreadCount(1);
    fillNoise(a, 42, false);
    setParallelThreadCount(0);
    fillNoise(b, 42, false);
    EXPECT_EQ(maxDifference(a, b), 0);
    Frame small = Frame::allocate(7, 5);
    fillNoise(small, 42, false);
    EXPECT_EQ(small.pixel(6, 4), a.pixel(6, 4));
    fillNoise(b, 43, false);
    EXPECT_GT(maxDifference(a, b), 100);

    // Roughly uniform and without correlation between neighbours.
    double mean = 0, neighbour = 0;
    const int n = 200 * 200;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const double v = hashNoise(x, y, 9) - 0.5;
            mean += v;
            neighbour += v * (hashNoise(x + 1, y, 9) - 0.5);
        }
    EXPECT_NEAR(mean / n, 0.0, 0.01);
    EXPECT_NEAR(neighbour / n / (1.0 / 12), 0.0, 0.03);
}

TEST(GeneratorTest, AddedNoiseIsCentredOnTheImage) {
    Frame frame = solid(200, 100, argb(255, 128, 128, 128));
    addNoise(frame, 0.1f, 3);
    double sum = 0;
    int changed = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const uint32_t p = frame.pixel(x, y);
            sum += linearOf(redOf(p));
            changed += redOf(p) != 128;
            ASSERT_EQ(redOf(p), blueOf(p));  // monochrome grain
        }
    EXPECT_NEAR(sum / 20000, linearOf(128), 0.003);
    EXPECT_GT(changed, 15000);
}

}  // namespace
}  // namespace glimra::graphics
