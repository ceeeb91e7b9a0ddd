#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/render/cinematic_texture_cache.h"
#include "Glimra/render/grain_noise.h"
#include "Glimra/render/recipe_renderer.h"
#include "Glimra/render/row_stream.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"
#include "tests/platform/graphics/graphics_fixtures.h"

namespace glimra::render {
namespace {

using graphics::Frame;
using graphics::fixtures::maxDifference;

// A noisy gradient whose middle rows run through every alpha, transparent to opaque, so that a row
// holds opaque, translucent and empty pixels side by side.
Frame translucentPhoto(int width, int height) {
    Frame frame = Frame::allocate(width, height);
    graphics::fillGradient(
        frame, graphics::LinearGradient{
                   {0, 0},
                   {static_cast<double>(width), static_cast<double>(height)},
                   {{0.0f, {0.02f, 0.1f, 0.3f, 1}}, {0.5f, {0.8f, 0.55f, 0.4f, 1}}, {1.0f, {1.0f, 0.97f, 0.9f, 1}}}});
    graphics::addNoise(frame, 0.1f, 3, false);
    for (int y = height / 3; y < 2 * height / 3; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = frame.pixel(x, y);
            const uint32_t alpha = static_cast<uint32_t>(x * 37 + y * 11) % 256;
            uint32_t faded = alpha << 24;
            for (int shift = 0; shift < 24; shift += 8)
                faded |= (((p >> shift) & 0xFF) * alpha / 255) << shift;
            frame.row(y)[x] = faded;
        }
    return frame;
}

// Grain that is not grey noise: coloured and translucent pixels among the grey ones.
Frame mixedTexture(int width, int height) {
    Frame texture = makeGrainNoise(width, height, 1.2f);
    for (int y = 0; y < height; y += 3)
        for (int x = y % 5; x < width; x += 7)
            texture.row(y)[x] = y % 2 == 0 ? 0xFF20C040u : static_cast<uint32_t>(x * 9 % 256) << 24;
    return texture;
}

// The vignette, the luminance sharpening and the grain that end the film looks, each alone, give
// exactly the pixels row by row that they give over the whole frame: on widths that leave a single
// pixel over in every row, on rows longer than the stretches a row is made in (the vignette's
// middle and the textures' right edges then fall inside a stretch), across every alpha, with grain
// made for the frame and taken from textures smaller and larger than the frame (the preview's
// cached noise texture among them, which is made again row by row rather than read).
TEST(RowStreamFinishingTest, EachStageAloneMatchesTheWholeFramePass) {
    struct Case {
        std::string name;
        RecipeStage stage;
    };
    for (const auto& [width, height] :
         {std::pair{1, 9}, std::pair{3, 7}, std::pair{96, 40}, std::pair{203, 77}, std::pair{601, 20}}) {
        const double w = width, h = height;
        const Case cases[] = {
            {"grain made for the frame", GrainStage{0.3f, {}, 1.2f}},
            {"opaque grain", GrainStage{1.5f, {}, 0.8f}},
            {"grain texture larger than the frame", GrainStage{0.2f, makeGrainNoise(width + 5, height + 3, 1.15f), 1}},
            {"cached grain texture", GrainStage{0.4f, CinematicTextureCache::grainTexture({0, 0, 64, 64}), 1.15f}},
            {"mixed grain texture smaller than the frame",
             GrainStage{0.7f, mixedTexture(std::max(1, width - 2), std::max(1, height - 3)), 1}},
            {"vignette", VignetteStage{0.9f, 0.2 * std::min(w, h), {w / 2, h / 2}, 0.4f}},
            {"strong vignette", VignetteStage{1.4f, 0.05 * std::min(w, h), {w / 2, h / 2}, 0.1f}},
            {"luminance sharpening", SharpenLuminanceStage{0.5f, 1.0}},
            {"luminance softening", SharpenLuminanceStage{-0.8f, 1.0}},
        };
        const Frame original = translucentPhoto(width, height);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + " on " + std::to_string(width) + " x " + std::to_string(height));
            const ImageRecipe recipe{width, height, {c.stage}};
            Frame streamed = original.clone();
            renderRecipe(recipe, streamed);
            Frame wholeFrame = original.clone();
            renderRecipe(recipe, wholeFrame, {.streamRows = false});
            EXPECT_EQ(maxDifference(streamed, wholeFrame), 0);
            EXPECT_GT(maxDifference(streamed, original), 0);
        }
    }
}

// A run that only scales the colour (a glow's tint, an exposure) takes a shorter way over opaque
// pixels: it gives the pixels the general steps give, on opaque, translucent and empty pixels, on
// widths with an odd pixel over and rows longer than the pieces a run works in, on any thread count.
// A darkening run after it shows values that the last rounding to 8 bits would clamp anyway.
TEST(RowStreamFinishingTest, RunsThatOnlyScaleTheColourGiveThePixelsOfTheGeneralSteps) {
    graphics::ColorMatrix tint;
    tint.m[0][0] = 1.3f;
    tint.m[1][1] = 0.9f;
    tint.m[2][2] = 0.55f;
    graphics::ColorPipeline brighter, darker;
    brighter.exposure(0.2f);
    darker.exposure(-1.5f).clamp({0, 0, 0, 0}, {1, 1, 1, 1});
    for (const auto& [name, scaling] : {std::pair{"tint", graphics::ColorPipeline().matrix(tint)},
                                        std::pair{"exposure", graphics::ColorPipeline().exposure(0.45f)}}) {
        ASSERT_TRUE(scaling.channelGains()) << name;
        // The same scaling with a clamp that changes nothing, which the shorter way does not take.
        graphics::ColorPipeline general = scaling;
        general.clamp({-INFINITY, -INFINITY, -INFINITY, -INFINITY}, {INFINITY, INFINITY, INFINITY, INFINITY});
        ASSERT_FALSE(general.channelGains());
        for (const auto& [width, height] : {std::pair{1, 9}, std::pair{3, 7}, std::pair{203, 77}, std::pair{517, 60}}) {
            const Frame original = translucentPhoto(width, height);
            const auto render = [&](const graphics::ColorPipeline& second) {
                Frame frame = original.clone();
                detail::renderStreamed({detail::PixelRun{brighter}, detail::PixelRun{second}, detail::PixelRun{darker}},
                                       frame, false);
                return frame;
            };
            for (int threads : {1, 3}) {
                SCOPED_TRACE(std::string(name) + " on " + std::to_string(width) + " x " + std::to_string(height) +
                             ", " + std::to_string(threads) + " threads");
                graphics::setParallelThreadCount(threads);
                const Frame shorter = render(scaling);
                EXPECT_EQ(maxDifference(shorter, render(general)), 0);
                EXPECT_GT(maxDifference(shorter, original), 0);
            }
        }
    }
    graphics::setParallelThreadCount(0);
}

}  // namespace
}  // namespace glimra::render
