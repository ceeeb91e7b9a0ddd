#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "platform/graphics/image_ops.h"
#include "tests/platform/graphics/graphics_fixtures.h"

namespace glimra::graphics {
namespace {

using namespace fixtures;

// Every pixel different, so any misplaced pixel shows.
Frame pattern(int width, int height) {
    Frame frame = Frame::allocate(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.row(y)[x] = argb(255, x * 20, y * 30, (x * 7 + y * 11) % 256);
    return frame;
}

TEST(GeometryTest, CropCopiesExactlyAndPadsWithTransparency) {
    const Frame source = pattern(5, 4);
    const Frame inside = crop(source, 1, 2, 3, 2);
    ASSERT_EQ(inside.width(), 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(inside.pixel(x, y), source.pixel(x + 1, y + 2));
    const Frame overhang = crop(source, -1, 3, 3, 2);
    EXPECT_EQ(overhang.pixel(0, 0), 0u);
    EXPECT_EQ(overhang.pixel(1, 0), source.pixel(0, 3));
    EXPECT_EQ(overhang.pixel(1, 1), 0u);
    EXPECT_FALSE(crop(source, 0, 0, 0, 5));
    EXPECT_EQ(crop(source, INT32_MAX, INT32_MIN, 2, 2).pixel(1, 1), 0u);
}

// A frame keeps its place in time whatever the geometry does to its pixels, also when the content
// leaves the frame entirely (a layer moved off screen still belongs to its instant).
TEST(GeometryTest, ResultsKeepThePresentationTime) {
    Frame source = pattern(4, 3);
    const MediaTime time{1234, 600};
    source.setPresentationTime(time);
    const std::pair<const char*, Frame> results[] = {
        {"crop inside", crop(source, 1, 1, 2, 2)},
        {"crop outside", crop(source, 10, 10, 2, 2)},
        {"whole-pixel move off the frame", translate(source, 100, 0)},
        {"fractional move", translate(source, 0.5, 0)},
        {"scale", scale(source, 8, 6)},
    };
    for (const auto& [name, frame] : results) {
        ASSERT_TRUE(frame) << name;
        EXPECT_EQ(frame.presentationTime(), time) << name;
    }
}

TEST(GeometryTest, TranslationByWholeAndHalfPixels) {
    const Frame source = pattern(6, 5);
    const Frame moved = translate(source, 2, -1);
    EXPECT_EQ(moved.pixel(2, 0), source.pixel(0, 1));
    EXPECT_EQ(moved.pixel(5, 3), source.pixel(3, 4));
    EXPECT_EQ(moved.pixel(1, 2), 0u);
    EXPECT_EQ(moved.pixel(4, 4), 0u);
    // Clamped whole-pixel moves go through the resampler and still land exactly.
    const Frame clamped = translate(source, 1, 0, EdgeMode::kClamp);
    EXPECT_EQ(clamped.pixel(0, 2), source.pixel(0, 2));
    EXPECT_EQ(clamped.pixel(3, 2), source.pixel(2, 2));

    // Half a pixel between black and white gives half the light.
    Frame edge = Frame::allocate(4, 1);
    edge.fill(argb(255, 255, 255, 255));
    edge.row(0)[0] = edge.row(0)[1] = argb(255, 0, 0, 0);
    const Frame half = translate(edge, 0.5, 0, EdgeMode::kClamp);
    EXPECT_EQ(half.pixel(1, 0), argb(255, 0, 0, 0));
    EXPECT_NEAR(redOf(half.pixel(2, 0)), codeOf(0.5f), 1);
    EXPECT_EQ(half.pixel(3, 0), argb(255, 255, 255, 255));
    // With transparent edges the pixel entering at the left is half covered.
    const Frame faded = translate(solid(4, 1, argb(255, 255, 255, 255)), 0.5, 0);
    EXPECT_EQ(faded.pixel(0, 0), argb(128, 128, 128, 128));
}

TEST(GeometryTest, QuarterTurnMovesEveryPixelExactly) {
    const Frame source = pattern(5, 3);
    // Rotate a quarter turn about the origin, then shift back into view: (x, y) -> (3 - y, x).
    const AffineTransform turn = AffineTransform::translation(3, 0) * AffineTransform::rotation(std::numbers::pi / 2);
    const Frame turned = transform(source, turn, 3, 5);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(turned.pixel(2 - y, x), source.pixel(x, y)) << x << "," << y;
}

TEST(GeometryTest, ScalingUpAndDown) {
    Frame checker = Frame::allocate(2, 2);
    checker.row(0)[0] = checker.row(1)[1] = argb(255, 255, 255, 255);
    checker.row(0)[1] = checker.row(1)[0] = argb(255, 0, 0, 0);
    const Frame big = scale(checker, 8, 8);
    EXPECT_EQ(big.pixel(0, 0), argb(255, 255, 255, 255));  // clamped edges keep corners pure
    EXPECT_EQ(big.pixel(7, 0), argb(255, 0, 0, 0));
    EXPECT_NEAR(redOf(big.pixel(3, 3)), redOf(big.pixel(4, 4)), 1);  // symmetric about the centre
    EXPECT_NEAR(redOf(big.pixel(3, 4)), codeOf(0.5f), 8);

    // Shrinking a fine checkerboard 8 times gives its mean light, not an aliased pattern.
    Frame fine = Frame::allocate(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            fine.row(y)[x] = (x + y) % 2 ? argb(255, 255, 255, 255) : argb(255, 0, 0, 0);
    const Frame small = scale(fine, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_NEAR(redOf(small.pixel(x, y)), codeOf(0.5f), 4);
}

TEST(GeometryTest, DegenerateTransformsGiveTransparentFrames) {
    const Frame source = pattern(4, 4);
    for (const AffineTransform& m : {AffineTransform::scaling(0, 1), AffineTransform{NAN, 0, 0, 1, 0, 0},
                                     AffineTransform::translation(INFINITY, 0)}) {
        const Frame out = transform(source, m, 4, 4);
        ASSERT_TRUE(out);
        EXPECT_EQ(out.pixel(1, 1), 0u);
    }
    // Far-away content samples nothing rather than overflowing coordinates.
    const Frame far = transform(source, AffineTransform::translation(1e300, -1e300), 4, 4, EdgeMode::kClamp);
    EXPECT_TRUE(isValidPremultiplied(far));
}

}  // namespace
}  // namespace glimra::graphics
