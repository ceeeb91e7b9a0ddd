#include <gtest/gtest.h>

#include "platform/graphics/aspect_fill.h"
#include "tests/platform/graphics/graphics_fixtures.h"

namespace glimra::graphics {
namespace {

using namespace fixtures;

// The source's halves meet in the middle of the target: a 4000 x 1000 picture filled into
// 1920 x 1080 is scaled by 1.08 and its middle 1920 columns are kept.
TEST(AspectFillTest, CoversTheTargetCentredAndCutsTheOverflow) {
    Frame source = Frame::allocate(4000, 1000);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 4000; ++x)
            source.row(y)[x] = x < 2000 ? argb(255, 255, 0, 0) : argb(255, 0, 0, 255);
    const Frame filled = aspectFill(source, 1920, 1080);
    ASSERT_TRUE(filled);
    ASSERT_EQ(filled.width(), 1920);
    ASSERT_EQ(filled.height(), 1080);
    for (int y : {0, 540, 1079}) {
        EXPECT_EQ(filled.pixel(0, y), argb(255, 255, 0, 0)) << y;
        EXPECT_EQ(filled.pixel(955, y), argb(255, 255, 0, 0)) << y;
        EXPECT_EQ(filled.pixel(964, y), argb(255, 0, 0, 255)) << y;
        EXPECT_EQ(filled.pixel(1919, y), argb(255, 0, 0, 255)) << y;
    }
}

// Shrinking averages areas: a one-pixel checkerboard becomes an even grey, not a pattern of
// sampled black and white.
TEST(AspectFillTest, ShrinkingAveragesAreas) {
    Frame source = Frame::allocate(400, 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            source.row(y)[x] = (x + y) % 2 ? argb(255, 255, 255, 255) : argb(255, 0, 0, 0);
    const Frame filled = aspectFill(source, 100, 100);
    ASSERT_TRUE(filled);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const uint32_t p = filled.pixel(x, y);
            ASSERT_EQ(alphaOf(p), 255);
            ASSERT_NEAR(redOf(p), 128, 16) << x << ", " << y;
        }
}

TEST(AspectFillTest, NothingForAnEmptySourceOrSize) {
    const Frame source = solid(4, 4, argb(255, 1, 2, 3));
    EXPECT_FALSE(aspectFill(Frame(), 10, 10));
    EXPECT_FALSE(aspectFill(source, 0, 10));
    EXPECT_FALSE(aspectFill(source, 10, -1));
    EXPECT_EQ(aspectFill(source, 3, 7).pixel(2, 6), argb(255, 1, 2, 3));
}

}  // namespace
}  // namespace glimra::graphics
