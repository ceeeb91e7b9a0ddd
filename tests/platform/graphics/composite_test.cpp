/*
 * Blends small frames of known pixels and reads the results back, first by blend mode, then by
 * offset, then through a mask. The expected blend results are worked out in linear light, while
 * frames hold premultiplied sRGB codes, so codeOf and linearToSrgb carry the numbers from one to
 * the other. The last test covers the step that turns a mask's brightness into the kind of alpha
 * that masked blending reads.
 */
#include <climits>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "platform/graphics/image_ops.h"
#include "tests/platform/graphics/graphics_fixtures.h"

namespace glimra::graphics {
namespace {

using namespace fixtures;

TEST(BlendTest, ModesGiveKnownValues) {
    const uint32_t halfRed = argb(128, 128, 0, 0);  // red at half coverage
    const uint32_t grey = argb(255, codeOf(0.25f), codeOf(0.25f), codeOf(0.25f));
    const uint32_t dark = argb(255, codeOf(0.2f), codeOf(0.2f), codeOf(0.2f));
    const uint32_t light = argb(255, codeOf(0.6f), codeOf(0.6f), codeOf(0.6f));
    // Screen gives 0.2 + 0.6 - 0.2 * 0.6 = 0.68. Overlay picks its formula by the destination: 0.2
    // under 0.6 multiplies to 2 * 0.2 * 0.6 = 0.24, while 0.6 under 0.2 screens to 1 - 2 * 0.4 *
    // 0.8 = 0.36.
    struct Case {
        std::string name;
        BlendMode mode;
        uint32_t destination, source;
        float opacity;
        float expected[4];  // premultiplied linear R, G, B and alpha
    } cases[] = {
        {"over opaque", BlendMode::kSourceOver, grey, argb(255, 255, 0, 0), 1.0f, {1, 0, 0, 1}},
        {"over half", BlendMode::kSourceOver, grey, halfRed, 1.0f, {0.5f + 0.25f * 0.5f, 0.125f, 0.125f, 1}},
        {"over with opacity",
         BlendMode::kSourceOver,
         argb(255, 0, 0, 0),
         argb(255, 255, 255, 255),
         0.25f,
         {0.25f, 0.25f, 0.25f, 1}},
        {"over onto nothing", BlendMode::kSourceOver, 0, halfRed, 1.0f, {0.5f, 0, 0, 0.5f}},
        {"addition saturates", BlendMode::kAddition, light, light, 1.0f, {1, 1, 1, 1}},
        {"addition", BlendMode::kAddition, dark, grey, 1.0f, {0.45f, 0.45f, 0.45f, 1}},
        {"screen", BlendMode::kScreen, dark, light, 1.0f, {0.68f, 0.68f, 0.68f, 1}},
        {"overlay dark base multiplies", BlendMode::kOverlay, dark, light, 1.0f, {0.24f, 0.24f, 0.24f, 1}},
        {"overlay light base screens", BlendMode::kOverlay, light, dark, 1.0f, {0.36f, 0.36f, 0.36f, 1}},
        {"overlay onto nothing shows source", BlendMode::kOverlay, 0, light, 1.0f, {0.6f, 0.6f, 0.6f, 1}},
    };
    for (const Case& c : cases) {
        Frame frame = solid(3, 2, c.destination);
        blend(frame, solid(3, 2, c.source), c.mode, c.opacity);
        const uint32_t p = frame.pixel(2, 1);
        const float a = c.expected[3];
        EXPECT_EQ(alphaOf(p), static_cast<int>(a * 255 + 0.5f)) << c.name;
        // The sRGB curve applies to straight colour, so alpha is divided out before encoding and
        // multiplied back after. Half red over nothing is 0.5 / 0.5 = 1, which encodes to 1, and
        // times alpha 128 gives 128.
        EXPECT_NEAR(redOf(p), linearToSrgb(c.expected[0] / a) * alphaOf(p), 1.0) << c.name;
        EXPECT_NEAR(greenOf(p), linearToSrgb(c.expected[1] / a) * alphaOf(p), 1.0) << c.name;
        EXPECT_TRUE(isValidPremultiplied(frame)) << c.name;
    }
}

TEST(BlendTest, SourceIsPlacedAndClippedAtItsOffset) {
    Frame destination = solid(6, 4, argb(255, 0, 0, 0));
    const Frame source = solid(3, 3, argb(255, 255, 255, 255));
    blend(destination, source, BlendMode::kSourceOver, 1.0f, 4, -1);  // overlaps columns 4-5, rows 0-1
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(destination.pixel(x, y) == argb(255, 255, 255, 255), x >= 4 && y <= 1) << x << "," << y;
    // A plain copy would share its pixels with the destination, so the snapshot has to be a clone.
    const Frame before = destination.clone();
    blend(destination, source, BlendMode::kSourceOver, 1.0f, 100, 100);
    // Offsets so far out that offset + size passes the int range still just miss the frame.
    for (BlendMode mode : {BlendMode::kSourceOver, BlendMode::kScreen}) {
        blend(destination, source, mode, 1.0f, INT_MAX - 1, 0);
        blend(destination, source, mode, 1.0f, 0, INT_MAX);
        blend(destination, source, mode, 1.0f, INT_MIN, INT_MIN);
    }
    // At offset 0, 0 the white source does overlap the black frame, so a NaN opacity must count as
    // no blend at all. The comparison below covers this call and the misses above it.
    blend(destination, source, BlendMode::kScreen, std::nanf(""), 0, 0);
    EXPECT_EQ(maxDifference(destination, before), 0);
}

TEST(MaskTest, BlendWithMaskFollowsMaskCoverage) {
    Frame destination = solid(3, 1, argb(255, 0, 0, 0));
    const Frame source = solid(3, 1, argb(255, 255, 255, 255));
    Frame mask = Frame::allocate(3, 1);
    mask.row(0)[0] = 0;
    mask.row(0)[1] = argb(128, 0, 0, 0);
    mask.row(0)[2] = argb(255, 255, 255, 255);
    blendWithMask(destination, source, mask);
    EXPECT_EQ(destination.pixel(0, 0), argb(255, 0, 0, 0));
    // The mask pixel is black, yet its alpha of 128 lets half the white light through. Half the
    // light encodes to about 188, not 128.
    EXPECT_NEAR(redOf(destination.pixel(1, 0)), codeOf(128.0f / 255), 1);
    EXPECT_EQ(destination.pixel(2, 0), argb(255, 255, 255, 255));
}

TEST(MaskTest, MaskToAlphaUsesEncodedLuma) {
    Frame mask = Frame::allocate(5, 1);
    mask.row(0)[0] = argb(255, 255, 255, 255);
    mask.row(0)[1] = argb(255, 128, 128, 128);
    mask.row(0)[2] = argb(255, 0, 255, 0);
    mask.row(0)[3] = argb(128, 128, 128, 128);  // white at half coverage
    mask.row(0)[4] = argb(255, 0, 0, 0);
    maskToAlpha(mask);
    EXPECT_EQ(mask.pixel(0, 0), argb(255, 255, 255, 255));
    EXPECT_EQ(mask.pixel(1, 0), argb(128, 128, 128, 128));
    // The Rec. 709 green weight applied to the encoded value gives 0.7152 * 255 = 182.4. Weighing
    // linear light and encoding afterwards would come out much brighter.
    EXPECT_EQ(alphaOf(mask.pixel(2, 0)), 182);
    EXPECT_EQ(mask.pixel(3, 0), argb(128, 128, 128, 128));
    EXPECT_EQ(mask.pixel(4, 0), 0u);
}

}  // namespace
}  // namespace glimra::graphics
