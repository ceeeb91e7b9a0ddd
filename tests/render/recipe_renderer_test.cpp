#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/render/cinematic_filter.h"
#include "Glimra/render/grain_noise.h"
#include "Glimra/render/recipe_renderer.h"
#include "Glimra/render/row_stream.h"
#include "platform/graphics/color_space.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"
#include "tests/platform/graphics/graphics_fixtures.h"

namespace glimra::render {
namespace {

using graphics::Frame;

using graphics::fixtures::codeOf;
using graphics::fixtures::linearOf;
using graphics::fixtures::maxDifference;
using graphics::fixtures::solid;

uint32_t grey(int code) {
    return 0xFF000000u | static_cast<uint32_t>(code) * 0x010101u;
}
int red(uint32_t p) {
    return graphics::fixtures::redOf(p);
}
int green(uint32_t p) {
    return graphics::fixtures::greenOf(p);
}
int blue(uint32_t p) {
    return graphics::fixtures::blueOf(p);
}

// A photo-like frame: smooth colour gradients with fine noise and a few saturated patches.
Frame photo(int width, int height) {
    Frame frame = Frame::allocate(width, height);
    graphics::fillGradient(
        frame, graphics::LinearGradient{
                   {0, 0},
                   {static_cast<double>(width), static_cast<double>(height)},
                   {{0.0f, {0.05f, 0.1f, 0.3f, 1}}, {0.5f, {0.8f, 0.55f, 0.4f, 1}}, {1.0f, {0.95f, 0.95f, 0.85f, 1}}}});
    graphics::addNoise(frame, 0.08f, 7, false);
    for (int y = 0; y < height / 8; ++y)
        for (int x = 0; x < width / 8; ++x) {
            frame.row(y)[x] = 0xFFE03020u;
            frame.row(height - 1 - y)[width - 1 - x] = 0xFF20C0E0u;
        }
    return frame;
}

// Row by row, without the approximations that trade a few codes for speed.
constexpr RecipeRenderOptions kExactStream{.halfSizeGlows = false};

Frame rendered(const ImageRecipe& recipe, Frame frame, RecipeRenderOptions options = {}) {
    renderRecipe(recipe, frame, options);
    return frame;
}

TEST(RecipeRendererTest, IntensityZeroLeavesThePixelsUnchanged) {
    CinematicFilter look = *cinematicFilterById("cinestill_800t_master");
    look.colorMatrix = ColorMatrix{1.2, 0.1, 0, 0, 0.9, 0, 0, 0, 1.1};
    const Frame original = photo(64, 48);
    for (FilterRenderQuality quality : {FilterRenderQuality::realtimePreview, FilterRenderQuality::finalExport}) {
        Frame frame = original;
        renderRecipe(look.applyCinematicFilter(ImageRecipe::forFrame(frame), quality, 0), frame);
        EXPECT_EQ(frame.pixels(), original.pixels());  // not even copied
    }
}

TEST(RecipeRendererTest, PerPixelStagesGiveTheirAnalyticValuesInOnePass) {
    ImageRecipe recipe{4, 4, {}};
    recipe.stages.push_back(ExposureStage{1});
    ColorMatrixStage lift;
    lift.bias = {0.05, 0, 0, 0};
    recipe.stages.push_back(lift);
    recipe.stages.push_back(GammaStage{1});  // neutral: skipped
    const Frame out = rendered(recipe, solid(4, 4, grey(100)), {.allowBaking = false});
    const float linear = linearOf(100);
    EXPECT_EQ(red(out.pixel(1, 1)), codeOf(2 * linear + 0.05f));
    EXPECT_EQ(green(out.pixel(1, 1)), codeOf(2 * linear));
    EXPECT_EQ(blue(out.pixel(3, 2)), codeOf(2 * linear));
}

TEST(RecipeRendererTest, CubeStageMixesItsResultOverTheInputByAmount) {
    const graphics::ColorCube white = *graphics::ColorCube::create(2, std::vector<float>(24, 1.0f));
    for (const float amount : {1.0f, 0.5f}) {
        SCOPED_TRACE(amount);
        const Frame out =
            rendered(ImageRecipe{4, 4, {ColorCubeStage{"white", 2, amount, white}}}, solid(4, 4, grey(100)));
        EXPECT_NEAR(red(out.pixel(2, 2)), 100 + (255 - 100) * amount, 1);
    }
}

TEST(RecipeRendererTest, NamedStagesKeepTheirDirection) {
    struct Case {
        const char* name;
        RecipeStage stage;
        uint32_t input;
        bool (*check)(uint32_t in, uint32_t out);
    };
    const Case cases[] = {
        {"warmer source neutral warms", TemperatureTintStage{{6800, 0}, {6500, 0}}, grey(128),
         [](uint32_t, uint32_t o) { return red(o) > green(o) && green(o) > blue(o); }},
        {"higher target tint turns magenta", TemperatureTintStage{{6500, 0}, {6500, 50}}, grey(128),
         [](uint32_t, uint32_t o) { return green(o) < red(o) && green(o) < blue(o); }},
        {"highlight amount below 1 darkens light tones", HighlightShadowStage{0.7f, 0}, grey(210),
         [](uint32_t i, uint32_t o) { return red(o) < red(i); }},
        {"shadow amount above 0 lifts dark tones", HighlightShadowStage{1, 0.5f}, grey(40),
         [](uint32_t i, uint32_t o) { return red(o) > red(i); }},
        {"saturation 0 gives grey", ColorControlsStage{0, 1, 0}, 0xFFC04020u,
         [](uint32_t, uint32_t o) { return red(o) == green(o) && green(o) == blue(o); }},
        {"highlight compression takes colour out of bright areas",
         HighlightCompressionStage{1.99f, -0.32f, 0.55f, 1.03f, 0.87f, 0}, 0xFFF0C060u,
         [](uint32_t i, uint32_t o) { return red(o) - blue(o) < red(i) - blue(i) - 5; }},
        {"highlight compression spares dark areas", HighlightCompressionStage{1.99f, -0.32f, 0.55f, 1.03f, 0.87f, 0},
         0xFF402010u, [](uint32_t i, uint32_t o) { return o == i; }},
        {"tone curve lifts mid grey", ToneCurveStage{{{{0, 0}, {0.25f, 0.3f}, {0.5f, 0.6f}, {0.75f, 0.85f}, {1, 1}}}},
         grey(128), [](uint32_t, uint32_t o) { return std::abs(red(o) - 153) <= 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame out = rendered(ImageRecipe{8, 8, {c.stage}}, solid(8, 8, c.input));
        EXPECT_TRUE(c.check(c.input, out.pixel(4, 4))) << std::hex << out.pixel(4, 4);
    }
}

TEST(RecipeRendererTest, VignetteDarkensTheCornersAndSparesTheCentre) {
    ImageRecipe recipe{64, 36, {VignetteStage{0.8f, 18, {32, 18}, 0.5f}}};
    const Frame out = rendered(recipe, solid(64, 36, grey(200)));
    EXPECT_EQ(out.pixel(32, 18), grey(200));
    EXPECT_LT(red(out.pixel(0, 0)), 150);
    EXPECT_EQ(out.pixel(0, 0), out.pixel(63, 35));
}

TEST(RecipeRendererTest, CropKeepsTheRectangleAndGlowAddsLight) {
    const Frame cropped = rendered(ImageRecipe{10, 10, {CropStage{{2, 3, 5, 4}}}}, photo(10, 10));
    EXPECT_EQ(cropped.width(), 5);
    EXPECT_EQ(cropped.height(), 4);

    Frame spot = solid(40, 40, grey(20));
    for (int y = 18; y < 22; ++y)
        for (int x = 18; x < 22; ++x)
            spot.row(y)[x] = grey(255);
    const Frame glow = rendered(ImageRecipe{40, 40, {HighlightGlowStage{-1.5, 2.0, std::nullopt, 4, 0.6f}}}, spot);
    EXPECT_GT(red(glow.pixel(24, 20)), red(glow.pixel(2, 2)) + 10);  // light spread beside the spot
    EXPECT_GE(red(glow.pixel(2, 2)), 20);
}

TEST(RecipeRendererTest, GrainIsTheSameEveryTimeAndKeepsTheMeanLevel) {
    const ImageRecipe recipe{96, 64, {GrainStage{0.2f, {}, 1.2f}}};
    const Frame a = rendered(recipe, solid(96, 64, grey(128)));
    const Frame b = rendered(recipe, solid(96, 64, grey(128)));
    EXPECT_EQ(maxDifference(a, b), 0);
    double sum = 0;
    int spread = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            sum += red(a.pixel(x, y));
            spread = std::max(spread, std::abs(red(a.pixel(x, y)) - 128));
        }
    EXPECT_NEAR(sum / (96 * 64), 128, 12);
    EXPECT_GT(spread, 5);
}

TEST(RecipeRendererTest, BakedLookStaysWithinTwoCodesOfTheStageByStagePath) {
    const size_t bakes = bakedCubeCount();
    const Frame original = photo(320, 240);
    for (const CinematicFilter& look : CinematicFilter::catalog()) {
        for (FilterRenderQuality quality : {FilterRenderQuality::realtimePreview, FilterRenderQuality::finalExport}) {
            SCOPED_TRACE(look.id);
            ImageRecipe perPixel = look.applyCinematicFilter(ImageRecipe::forFrame(original), quality, 1);
            std::erase_if(perPixel.stages, [](const RecipeStage& s) { return !isPerPixelStage(s); });
            const Frame direct = rendered(perPixel, original.clone(), {.allowBaking = false});
            const Frame baked = rendered(perPixel, original.clone(), {.allowBaking = true});
            EXPECT_LE(maxDifference(direct, baked), 2);
        }
    }
    const size_t afterFirst = bakedCubeCount();
    EXPECT_GT(afterFirst, bakes);
    // Rendering the same look again reuses its cube.
    ImageRecipe again =
        cinematicFilterById("warm_paper_master")
            ->applyCinematicFilter(ImageRecipe::forFrame(original), FilterRenderQuality::finalExport, 1);
    std::erase_if(again.stages, [](const RecipeStage& s) { return !isPerPixelStage(s); });
    (void)rendered(again, original.clone());
    EXPECT_EQ(bakedCubeCount(), afterFirst);
}

// Colours the photo does not have: a lattice through the whole colour cube, every fifth code on
// each axis, for the looks whose cubes bend most.
TEST(RecipeRendererTest, BakedRunsStayWithinTwoCodesAcrossTheColourCube) {
    constexpr int n = 52;
    Frame lattice = Frame::allocate(n * n, n);
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                lattice.row(b)[g * n + r] = 0xFF000000u | static_cast<uint32_t>(5 * r) << 16 |
                                            static_cast<uint32_t>(5 * g) << 8 | static_cast<uint32_t>(5 * b);
    for (const char* id : {"kodak_2383_print", "cinema_01_master", "bleach_bypass_master", "neon_noir_master"}) {
        SCOPED_TRACE(id);
        ImageRecipe perPixel = cinematicFilterById(id)->applyCinematicFilter(ImageRecipe::forFrame(lattice),
                                                                             FilterRenderQuality::finalExport, 1);
        std::erase_if(perPixel.stages, [](const RecipeStage& s) { return !isPerPixelStage(s); });
        const Frame direct = rendered(perPixel, lattice.clone(), {.allowBaking = false});
        const Frame baked = rendered(perPixel, lattice.clone(), {.allowBaking = true});
        EXPECT_LE(maxDifference(direct, baked), 2);
    }
}

// A baked run maps the pixels of exact cells and translucent ones by its pipeline, the rest by its
// cube, each pixel of a row as it would be on its own: flat runs of one value (mapped once), runs
// that leave an exact cell and come back, and lone pixels, across the row's segments; and so when
// a band streams the frame's rows through it.
TEST(RecipeRendererTest, BakedRunsMapRowsAsTheyMapEachPixel) {
    detail::PixelRun run;
    run.pipeline.gamma(0.6f).brightnessContrastSaturation(0.02f, 1.3f, 1.2f);
    run.cube = graphics::ColorCube::identity(5);
    auto exact = std::make_shared<detail::ExactCells>(5);
    for (size_t cell = 0; cell < exact->flags.size(); cell += 3)
        exact->flags[cell] = 1;
    run.exactCells = exact;
    std::vector<uint32_t> row;
    for (uint32_t i = 0; i < 700; ++i) {
        const uint32_t varied = 0xFF000000u | ((i * 2654435761u) >> 8);
        const uint32_t flat = 0xFF000000u | (i / 40 * 0x0B1D2Fu & 0xFFFFFFu);
        const uint32_t translucent = 0x80000000u | ((i * 40503u) & 0x7F7F7Fu);
        row.push_back(i % 97 == 5 ? translucent : (i / 40 % 2 == 0 ? flat : (i % 3 ? varied : flat)));
    }
    std::vector<uint32_t> together = row;
    detail::applyPixelRun(run, together.data(), static_cast<int>(together.size()));
    int mappedByPipeline = 0;
    for (size_t i = 0; i < row.size(); ++i) {
        uint32_t alone = row[i];
        detail::applyPixelRun(run, &alone, 1);
        EXPECT_EQ(together[i], alone) << i;
        uint32_t byCube = row[i];
        run.cube->applyToPixels(&byCube, 1, 1.0f);
        mappedByPipeline += alone != byCube ? 1 : 0;
    }
    EXPECT_GT(mappedByPipeline, 100);

    // Streamed, a band remembers what the pipeline made of a pixel: rows that repeat earlier ones,
    // with others between them, still come out as the run maps them.
    Frame frame = Frame::allocate(static_cast<int>(row.size()), 48);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.row(y)[x] = y % 5 == 4 ? row[(x * 7 + y) % row.size()] : row[(x + y / 10) % row.size()];
    Frame expected = frame.clone();
    for (int y = 0; y < expected.height(); ++y)
        detail::applyPixelRun(run, expected.row(y), expected.width());
    for (int threads : {1, 3}) {
        graphics::setParallelThreadCount(threads);
        Frame streamed = frame.clone();
        detail::renderStreamed({run}, streamed, false);
        EXPECT_EQ(maxDifference(streamed, expected), 0) << threads << " threads";
    }
    graphics::setParallelThreadCount(0);
}

// The photo with a translucent strip across it (premultiplied, as frames are).
Frame translucentPhoto(int width, int height) {
    Frame frame = photo(width, height);
    for (int y = height / 3; y < height / 2; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = frame.pixel(x, y);
            uint32_t half = 0x80000000u;
            for (int shift = 0; shift < 24; shift += 8)
                half |= (((p >> shift) & 0xFF) * 128 / 255) << shift;
            frame.row(y)[x] = half;
        }
    return frame;
}

// Rendering row by row keeps the values between stages unrounded, which may move a pixel by a few
// codes, never more; and the bands the rows are split into on worker threads leave no seams. The
// frames are tall enough for several bands and small enough that no run is baked, and the looks
// between them have every spatial stage, glows whose blur is three boxes among them.
TEST(RecipeRendererTest, RowByRowRenderingFollowsTheStageByStagePath) {
    const Frame frames[] = {photo(96, 400), translucentPhoto(96, 400)};
    for (const char* id :
         {"cinema_01_master", "cinestill_800t_master", "clean_commercial_master", "street_grit_bw_master"}) {
        for (const Frame& original : frames) {
            for (FilterRenderQuality quality :
                 {FilterRenderQuality::realtimePreview, FilterRenderQuality::finalExport}) {
                SCOPED_TRACE(std::string(id) + (quality == FilterRenderQuality::finalExport ? " export" : " preview"));
                const ImageRecipe recipe =
                    cinematicFilterById(id)->applyCinematicFilter(ImageRecipe::forFrame(original), quality, 1.3f);
                const Frame stageByStage = rendered(recipe, original.clone(), {.streamRows = false});
                graphics::setParallelThreadCount(1);
                const Frame oneBand = rendered(recipe, original.clone(), kExactStream);
                EXPECT_LE(maxDifference(oneBand, stageByStage), 3);
                for (int threads : {2, 3, 8}) {
                    graphics::setParallelThreadCount(threads);
                    const Frame bands = rendered(recipe, original.clone(), kExactStream);
                    EXPECT_EQ(maxDifference(oneBand, bands), 0) << threads << " threads";
                }
                graphics::setParallelThreadCount(0);
            }
        }
    }
}

// Threads that finish their rows early take over half of what another has left, at a row that
// depends on timing: a tall frame, rendered again and again, comes out the same every time.
TEST(RecipeRendererTest, RowByRowRenderingGivesTheSamePixelsWhereverTheBandsSplit) {
    const Frame original = photo(24, 1501);
    for (FilterRenderQuality quality : {FilterRenderQuality::realtimePreview, FilterRenderQuality::finalExport}) {
        const ImageRecipe recipe =
            cinematicFilterById("cinema_01_master")->applyCinematicFilter(ImageRecipe::forFrame(original), quality, 1);
        graphics::setParallelThreadCount(1);
        const Frame oneBand = rendered(recipe, original.clone());
        for (int threads : {2, 5, 8}) {
            graphics::setParallelThreadCount(threads);
            for (int run = 0; run < 4; ++run)
                EXPECT_EQ(maxDifference(oneBand, rendered(recipe, original.clone())), 0) << threads << " threads";
        }
        graphics::setParallelThreadCount(0);
    }
}

// The mean and the largest difference of the colour channels of two frames of one size, in codes.
struct Differences {
    double mean = 0;
    int worst = 0;
};
Differences differences(const Frame& a, const Frame& b) {
    Differences d;
    int64_t total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int shift = 0; shift < 24; shift += 8) {
                const int difference = std::abs(static_cast<int>((a.pixel(x, y) >> shift) & 0xFF) -
                                                static_cast<int>((b.pixel(x, y) >> shift) & 0xFF));
                total += difference;
                d.worst = std::max(d.worst, difference);
            }
    d.mean = static_cast<double>(total) / (3.0 * a.width() * a.height());
    return d;
}

// Colour bars with hard edges, a white block and a black one: the sharpest edges a sharpening or a
// glow meets.
Frame bars(int width, int height) {
    Frame frame = Frame::allocate(width, height);
    const uint32_t colours[] = {0xFFFFFFFFu, 0xFFF0F000u, 0xFF00F0F0u, 0xFF00F000u,
                                0xFFF000F0u, 0xFFF00000u, 0xFF0000F0u, 0xFF101010u};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t p = colours[x * 8 / width];
            if (y > height / 2 && y < 3 * height / 4)
                p = x < width / 2 ? 0xFF000000u : 0xFFFFFFFFu;
            frame.row(y)[x] = p;
        }
    return frame;
}

// Wide blooms and glows made at half size stay within a fraction of a code of the full-size ones on
// average and a few codes at most (the differences gather in dark areas next to sharp bright edges,
// where a code is little light); bands still leave no seams.
TEST(RecipeRendererTest, HalfSizeGlowsStayCloseToTheFullSizeGlows) {
    const Frame frames[] = {photo(240, 400), translucentPhoto(240, 400), bars(240, 400)};
    int worstOfAll = 0;
    for (const char* id : {"cinema_01_master", "clean_commercial_master"}) {
        for (const Frame& original : frames) {
            for (FilterRenderQuality quality :
                 {FilterRenderQuality::realtimePreview, FilterRenderQuality::finalExport}) {
                SCOPED_TRACE(std::string(id) + (quality == FilterRenderQuality::finalExport ? " export" : " preview"));
                const ImageRecipe recipe =
                    cinematicFilterById(id)->applyCinematicFilter(ImageRecipe::forFrame(original), quality, 1);
                const Frame fullSize = rendered(recipe, original.clone(), {.halfSizeGlows = false});
                graphics::setParallelThreadCount(1);
                const Frame oneBand = rendered(recipe, original.clone());
                graphics::setParallelThreadCount(8);
                const Frame bands = rendered(recipe, original.clone());
                graphics::setParallelThreadCount(0);
                const Differences d = differences(oneBand, fullSize);
                EXPECT_LE(d.mean, 0.15);
                EXPECT_LE(d.worst, 7);
                EXPECT_EQ(maxDifference(oneBand, bands), 0);
                worstOfAll = std::max(worstOfAll, d.worst);
            }
        }
    }
    EXPECT_GT(worstOfAll, 0);  // the glows were made at half size
}

// Row by row the vignette takes its factors from a quarter of the frame, mirrored (and kept for the
// next frame): on frames of odd and even sizes it matches the whole-frame vignette exactly.
TEST(RecipeRendererTest, RowByRowVignetteMatchesTheWholeFrameVignette) {
    for (const auto& [width, height] : {std::pair{96, 64}, std::pair{97, 61}, std::pair{40, 91}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const Frame original = photo(width, height);
        for (const VignetteStage& vignette : {VignetteStage{0.9f, 0.3 * height, {width / 2.0, height / 2.0}, 0.4f},
                                              VignetteStage{0.5f, 0.1 * height, {width / 2.0, height / 2.0}, 0.6f}}) {
            const ImageRecipe recipe{width, height, {vignette}};
            for (int frame = 0; frame < 2; ++frame) {
                EXPECT_EQ(maxDifference(rendered(recipe, original.clone()),
                                        rendered(recipe, original.clone(), {.streamRows = false})),
                          0);
            }
        }
    }
}

TEST(RecipeRendererTest, RowByRowGrainTakesOnlyTheTexturesOverlap) {
    const Frame original = photo(96, 64);
    const ImageRecipe recipe{96, 64, {UnsharpMaskStage{1.1, 0.3f}, GrainStage{0.4f, makeGrainNoise(40, 30, 1.2f), 1}}};
    const Frame streamed = rendered(recipe, original.clone());
    EXPECT_LE(maxDifference(streamed, rendered(recipe, original.clone(), {.streamRows = false})), 1);
    Frame sharpened = rendered(ImageRecipe{96, 64, {recipe.stages[0]}}, original.clone());
    EXPECT_NE(streamed.pixel(39, 29), sharpened.pixel(39, 29));
    EXPECT_EQ(streamed.pixel(40, 29), sharpened.pixel(40, 29));
    EXPECT_EQ(streamed.pixel(10, 30), sharpened.pixel(10, 30));
}

TEST(RecipeRendererTest, WholeLooksRenderOnSharedFramesWithoutTouchingTheOriginal) {
    const Frame original = photo(80, 45);
    const Frame copy = original.clone();
    for (const CinematicFilter& look : CinematicFilter::catalog()) {
        SCOPED_TRACE(look.id);
        for (FilterRenderQuality quality : {FilterRenderQuality::realtimePreview, FilterRenderQuality::finalExport}) {
            Frame frame = original;
            renderRecipe(look.applyCinematicFilter(ImageRecipe::forFrame(frame), quality, 1), frame);
            EXPECT_EQ(frame.width(), 80);
            EXPECT_EQ(frame.height(), 45);
            EXPECT_GT(maxDifference(frame, original), 0);
        }
    }
    EXPECT_EQ(maxDifference(original, copy), 0);
}

}  // namespace
}  // namespace glimra::render
