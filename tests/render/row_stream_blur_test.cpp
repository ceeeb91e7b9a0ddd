#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/render/recipe_renderer.h"
#include "tests/platform/graphics/graphics_fixtures.h"

namespace glimra::render {
namespace {

using graphics::Frame;
using graphics::fixtures::maxDifference;

// Hard-edged light and dark stripes with a translucent row every seven, so that columns differ
// from their neighbours everywhere and the light reaches both ends of every row.
Frame stripes(int width, int height) {
    Frame frame = Frame::allocate(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t dark = 0xFF302418u + static_cast<uint32_t>((x * 7 + y) % 16) * 0x10101u;
            const uint32_t p = (x / 3 + y / 2) % 4 == 0 ? 0xFFFFF0E0u : dark;
            frame.row(y)[x] = y % 7 == 3 ? (p >> 1) & 0x7F7F7F7Fu : p;
        }
    return frame;
}

Frame mirrored(const Frame& frame) {
    Frame out = Frame::allocate(frame.width(), frame.height());
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            out.row(y)[x] = frame.pixel(frame.width() - 1 - x, y);
    return out;
}

Frame rendered(const RecipeStage& stage, const Frame& original, RecipeRenderOptions options) {
    Frame frame = original.clone();
    renderRecipe(ImageRecipe{frame.width(), frame.height(), {stage}}, frame, options);
    return frame;
}

struct BlurCase {
    const char* name;
    RecipeStage stage;
};

const BlurCase kBlurs[] = {
    {"unsharp mask", UnsharpMaskStage{1.1, 0.5f}},
    {"strong unsharp mask", UnsharpMaskStage{1.6, 3.0f}},
    {"bloom", BloomStage{1.5, 0.5f}},
    {"wide bloom", BloomStage{5, 2.0f}},
    {"tinted glow", HighlightGlowStage{-1.5, 2.0, std::array<float, 3>{1.1f, 0.9f, 1.2f}, 1.7, 0.6f}},
    {"wide glow", HighlightGlowStage{-1.5, 2.0, std::nullopt, 4.2, 0.9f}},
};

// Rows narrower than a blur's reach, as wide as both its ends, and a little either side of the
// stretches a row is worked through in: each row by row blur stays within a rounding or two of the
// whole-frame blur, at the row ends and everywhere between.
TEST(RowStreamBlurTest, BlursFollowTheWholeFrameBlursAtEveryWidth) {
    for (int width : {1, 3, 8, 9, 255, 257, 514}) {
        const Frame original = stripes(width, 37);
        for (const BlurCase& blur : kBlurs) {
            SCOPED_TRACE(std::string(blur.name) + ", width " + std::to_string(width));
            EXPECT_LE(maxDifference(rendered(blur.stage, original, {.halfSizeGlows = false}),
                                    rendered(blur.stage, original, {.streamRows = false})),
                      2);
        }
    }
}

// The blurs treat left and right alike: the mirror image of a frame comes out as the mirror image
// of its result, exactly, full size and half size, wherever the row's ends and stretches fall.
TEST(RowStreamBlurTest, MirroredFramesComeOutMirrored) {
    for (int width : {10, 258, 514}) {
        const Frame original = stripes(width, 41);
        const Frame mirror = mirrored(original);
        for (const BlurCase& blur : kBlurs) {
            for (bool halfSize : {false, true}) {
                SCOPED_TRACE(std::string(blur.name) + ", width " + std::to_string(width) +
                             (halfSize ? ", half size" : ""));
                EXPECT_EQ(maxDifference(mirrored(rendered(blur.stage, original, {.halfSizeGlows = halfSize})),
                                        rendered(blur.stage, mirror, {.halfSizeGlows = halfSize})),
                          0);
            }
        }
    }
}

}  // namespace
}  // namespace glimra::render
