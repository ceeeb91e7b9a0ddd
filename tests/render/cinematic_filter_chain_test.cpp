/*
 * Compares the stage list a preset turns into, first by stage names and then by single values,
 * with numbers worked out by hand for a small frame. In the comments, e is the preset's base
 * strength times the intensity, m is e limited to 1, and o is what e has above 1. The colour cube
 * follows m, while many other values are multiplied by 1 plus a share of o. The last tests cover
 * the grain texture cache, whose entries and build counter outlive a single test, so they don't
 * count on an empty start.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/render/cinematic_filter.h"
#include "Glimra/render/cinematic_texture_cache.h"

namespace glimra::render {
namespace {

using Names = std::vector<std::string_view>;
// The quality changes which stages are made, not just their settings: the preview gets a bloom, a
// tint matrix and a crop where the export gets one highlightGlow.
constexpr auto kPreview = FilterRenderQuality::realtimePreview;
constexpr auto kExport = FilterRenderQuality::finalExport;

// A missing preset fails the test by name but still returns an empty filter, so the empty optional
// is not dereferenced. ASSERT_TRUE would not compile here, as it needs a function that returns
// void.
CinematicFilter preset(std::string_view id) {
    std::optional<CinematicFilter> f = cinematicFilterById(id);
    EXPECT_TRUE(f) << id;
    return f ? *f : CinematicFilter{};
}

// The recipe starts without stages, so whatever it holds afterwards came from the filter. The
// default 160 by 90 is part of the expected values: the vignette's centre and radius and the crop
// depend on it.
ImageRecipe chain(const CinematicFilter& f, FilterRenderQuality quality, float intensity, int width = 160,
                  int height = 90) {
    return f.applyCinematicFilter(ImageRecipe{width, height, {}}, quality, intensity);
}

// Base strength 1.44 leaves o = 0.44, so b1 = 1 + 0.6 * 0.44 and b2 = 1 + 0.9 * 0.44. Some stage
// types occur twice; an index into stagesOf counts within one type, in recipe order, so
// colorControls 0 is the preset's correction and 1 the overdrive.
TEST(CinematicFilterChainTest, Cinema01AtFullIntensityIsDrivenPastFullStrength) {
    const ImageRecipe recipe = chain(preset("cinema_01_master"), kPreview, 1);
    // e = 1.44, m = 1, o = 0.44, b1 = 1.264, b2 = 1.396.
    EXPECT_EQ(recipe.stageNames(), (Names{"toneCurve",
                                          "colorControls",
                                          "temperatureAndTint",
                                          "highlightShadowAdjust",
                                          "vibrance",
                                          "colorCube",
                                          "colorControls",
                                          "vibrance",
                                          "colorMatrix",
                                          "temperatureAndTint",
                                          "colorMatrix",
                                          "unsharpMask",
                                          "highlightShadowAdjust",
                                          "highlightCompression",
                                          "bloom",
                                          "colorMatrix",
                                          "crop",
                                          "vignette",
                                          "sharpenLuminance",
                                          "grain"}));
    const auto controls = recipe.stagesOf<ColorControlsStage>();
    // Contrast grows with b1 and saturation with b2: 1 + 0.1 * 1.264 = 1.1264 and 1 - 0.08 * 1.396
    // = 0.88832.
    EXPECT_FLOAT_EQ(controls[0].contrast, 1.1264f);
    EXPECT_FLOAT_EQ(controls[0].saturation, 0.88832f);
    EXPECT_EQ(controls[0].brightness, 0);
    // The overdrive follows o alone: 1 + 0.3 * 0.44 = 1.132, 1 + 0.24 * 0.44 = 1.1056, and 0.36 *
    // 0.44 = 0.1584 for the second vibrance.
    EXPECT_FLOAT_EQ(controls[1].contrast, 1.132f);  // overdrive
    EXPECT_FLOAT_EQ(controls[1].saturation, 1.1056f);
    EXPECT_FLOAT_EQ(recipe.stagesOf<VibranceStage>()[1].amount, 0.1584f);
    EXPECT_FLOAT_EQ(recipe.stagesOf<VibranceStage>()[0].amount, 0.06f * 1.396f);

    const auto balance = recipe.stagesOf<TemperatureTintStage>()[0];
    // The factor 1.154 is 1 + 0.35 * 0.44; a temperature of -0.07 moves the neutral from 6500 to
    // about 6257.7.
    EXPECT_NEAR(balance.neutral[0], 6500 + 3000 * -0.07 * 1.154, 1e-2);
    EXPECT_NEAR(balance.targetNeutral[1], 50 * 0.02 * 1.154, 1e-4);
    const auto highlight = recipe.stagesOf<HighlightShadowStage>()[0];
    // Highlights are counted down from 1 and shadows from 0, which gives 0.8736 and -0.15168.
    EXPECT_FLOAT_EQ(highlight.highlightAmount, 1 - 0.1f * 1.264f);
    EXPECT_FLOAT_EQ(highlight.shadowAmount, -0.12f * 1.264f);

    // The cube's amount is a blend share, so it stops at m = 1 although e is 1.44. The tone curve
    // likewise keeps the preset's own point and is not pushed beyond it.
    EXPECT_EQ(recipe.stagesOf<ColorCubeStage>()[0].amount, 1);
    EXPECT_EQ(recipe.stagesOf<ToneCurveStage>()[0].points[1], (std::array<float, 2>{0.25f, 0.2f}));

    // Polish p = 0.42 * 1.198 = 0.50316, chroma share 0.36.
    const float p = 0.42f * (1 + 0.45f * 0.44f);
    EXPECT_FLOAT_EQ(recipe.stagesOf<UnsharpMaskStage>()[0].intensity, 0.48f * p);
    EXPECT_EQ(recipe.stagesOf<UnsharpMaskStage>()[0].radius, 1.1);
    EXPECT_FLOAT_EQ(recipe.stagesOf<HighlightShadowStage>()[1].highlightAmount, 1 - 0.2f * p);
    EXPECT_FLOAT_EQ(recipe.stagesOf<HighlightShadowStage>()[1].shadowAmount, 0.06f * p);
    EXPECT_FLOAT_EQ(recipe.stagesOf<HighlightCompressionStage>()[0].maskOpacity, p * 0.36f);

    const auto vignette = recipe.stagesOf<VignetteStage>()[0];
    // 1.22 is 1 + 0.5 * 0.44, so v = 0.2928, the intensity about 0.527 and the falloff about
    // 0.417. The radius of 45 is half the frame's height.
    const float v = 0.24f * 1.22f;
    EXPECT_FLOAT_EQ(vignette.intensity, 1.8f * v);
    EXPECT_FLOAT_EQ(vignette.falloff, 0.3f + 0.4f * v);
    EXPECT_EQ(vignette.radius, 45);
    EXPECT_EQ(vignette.center.x, 80);
    EXPECT_EQ(vignette.center.y, 45);
    // The factor 0.45 belongs to the preview; the export's sharpness further down is worked out
    // without it. 1.352 is 1 + 0.8 * 0.44, and the grain's 1.308 is 1 + 0.7 * 0.44.
    EXPECT_FLOAT_EQ(recipe.stagesOf<SharpenLuminanceStage>()[0].sharpness, 0.4f * 0.11f * 0.45f * 1.352f);
    EXPECT_FLOAT_EQ(recipe.stagesOf<GrainStage>()[0].opacity, 0.06f * 0.08f * 1.308f);
}

TEST(CinematicFilterChainTest, SplitToneAddsTheShadowHueAndWarmsTheHighlights) {
    const ImageRecipe recipe = chain(preset("cinema_01_master"), kExport, 1);
    const auto matrices = recipe.stagesOf<ColorMatrixStage>();
    ASSERT_GE(matrices.size(), 2u);
    // Shadow hue 0.52 is (0, 0.88, 1) at full saturation; sS = 0.25 * 1.396.
    const double k = 0.04 * 0.25 * 1.396;
    // k is 0.01396, so the shadows get a bias of about (0, 0.0123, 0.014). Matrix 0 is the shadow
    // tone and matrix 1 the black lift, so a new matrix stage ahead of them would shift both
    // indexes.
    EXPECT_NEAR(matrices[0].bias[0], 0, 1e-6);
    EXPECT_NEAR(matrices[0].bias[1], k * 0.88, 1e-5);
    EXPECT_NEAR(matrices[0].bias[2], k, 1e-5);
    // Highlight hue 0.08 is (1, 0.48, 0); hS = 0.2 * 1.396.
    const auto balance = recipe.stagesOf<TemperatureTintStage>()[1];
    // hS = 0.2792 moves the neutral up by 41.88 to 6541.88 and the tint to about 1.34. Balance 0
    // is the preset's own temperature correction, hence index 1.
    const double hS = 0.2 * 1.396;
    EXPECT_NEAR(balance.neutral[0], 6500 + 2000 * 0.5 * hS * 0.15, 1e-2);
    EXPECT_NEAR(balance.targetNeutral[1], 0.48 * hS * 10, 1e-3);
    // The black lift: k = 0.01 * 0.06.
    EXPECT_NEAR(matrices[1].bias[0], 0.0006, 1e-7);
    // Equal red and blue: the lift brightens the blacks without tinting them.
    EXPECT_EQ(matrices[1].bias[0], matrices[1].bias[2]);
}

// The base strength is 1.15. At intensity 0.8, e falls to 0.92, below full strength: the cube is
// mixed in at 0.92 and the second colorControls is left out, not added with neutral values.
TEST(CinematicFilterChainTest, Kodak2383OverdrivesAtOneAndBlendsTheCubeBelowFullStrength) {
    const CinematicFilter kodak = preset("kodak_2383_print");
    const ImageRecipe full = chain(kodak, kPreview, 1);  // e = 1.15, o = 0.15
    ASSERT_EQ(full.stagesOf<ColorControlsStage>().size(), 2u);
    EXPECT_FLOAT_EQ(full.stagesOf<ColorControlsStage>()[1].contrast, 1 + 0.3f * 0.15f);
    EXPECT_EQ(full.stagesOf<ColorCubeStage>()[0].amount, 1);

    const ImageRecipe reduced = chain(kodak, kPreview, 0.8f);  // e = m = 0.92, o = 0
    const auto controls = reduced.stagesOf<ColorControlsStage>();
    ASSERT_EQ(controls.size(), 1u);  // no overdrive
    EXPECT_FLOAT_EQ(controls[0].contrast, 1 + 0.02f * 0.92f);
    EXPECT_FLOAT_EQ(reduced.stagesOf<ColorCubeStage>()[0].amount, 0.92f);
    EXPECT_EQ(reduced.stagesOf<ColorCubeStage>()[0].dimension, 24);
}

TEST(CinematicFilterChainTest, IntensityIsLimitedToOnePointSixOfFullStrength) {
    const CinematicFilter cinema = preset("cinema_01_master");
    // Unlimited, e would be 2.88 or infinite. Held at 1.6 it leaves o = 0.6, so the overdrive's
    // contrast is 1 + 0.3 * 0.6 = 1.18 and its vibrance 0.36 * 0.6 = 0.216.
    for (float intensity : {2.0f, INFINITY}) {
        SCOPED_TRACE(intensity);
        const ImageRecipe recipe = chain(cinema, kPreview, intensity);  // o = 0.6
        EXPECT_FLOAT_EQ(recipe.stagesOf<ColorControlsStage>()[1].contrast, 1.18f);
        EXPECT_FLOAT_EQ(recipe.stagesOf<VibranceStage>()[1].amount, 0.216f);
    }
}

// A base strength of 0.8 gives e = m = 0.8 and no o, so the single colorControls has a contrast of
// 1.032 and no overdrive follows.
TEST(CinematicFilterChainTest, TopcoatNeverReachesFullStrengthAtIntensityOne) {
    const ImageRecipe recipe = chain(preset("clarity_boost_topcoat"), kPreview, 1);
    EXPECT_FLOAT_EQ(recipe.stagesOf<ColorCubeStage>()[0].amount, 0.8f);
    EXPECT_EQ(recipe.stagesOf<ColorControlsStage>().size(), 1u);
    EXPECT_FLOAT_EQ(recipe.stagesOf<ColorControlsStage>()[0].contrast, 1 + 0.04f * 0.8f);
}

TEST(CinematicFilterChainTest, IntensityZeroKeepsOnlyIdentityStages) {
    CinematicFilter look = preset("cinestill_800t_master");
    // The catalogue's presets have no colorMatrix, so one is set here to check that it fades to
    // the identity too.
    look.colorMatrix = ColorMatrix{1.2, 0.1, 0, 0, 0.9, 0, 0, 0, 1.1};
    for (float intensity : {0.0f, -1.0f, NAN, -INFINITY}) {
        for (FilterRenderQuality quality : {kPreview, kExport}) {
            SCOPED_TRACE(intensity);
            const ImageRecipe recipe = chain(look, quality, intensity);
            // Negative, NaN and infinitely negative intensities count as 0. Stages such as
            // colorControls and grain then drop out, while the ones listed stay in the recipe with
            // neutral values.
            const Names expected =
                quality == kPreview
                    ? Names{"toneCurve", "colorMatrix", "colorMatrix", "bloom", "colorMatrix", "crop", "vignette"}
                    : Names{"toneCurve", "colorMatrix", "colorMatrix", "highlightGlow", "vignette"};
            EXPECT_EQ(recipe.stageNames(), expected);
            for (const RecipeStage& stage : recipe.stages) {
                // The frame size is needed to judge the crop, which changes nothing when it covers
                // the whole frame.
                EXPECT_TRUE(isIdentityStage(stage, recipe.width, recipe.height)) << stageName(stage);
            }
        }
    }
}

TEST(CinematicFilterChainTest, ExportUsesTheHeavyVariants) {
    const CinematicFilter neon = preset("night_city_glow_master");
    const ImageRecipe exported = chain(neon, kExport, 1);
    EXPECT_TRUE(exported.stagesOf<CropStage>().empty());  // the glow may reach past the frame
    const auto glow = exported.stagesOf<HighlightGlowStage>();
    ASSERT_EQ(glow.size(), 1u);
    // Base strength 1.32 leaves o = 0.32, so b = 0.28 * 1.288 = 0.36064 and the blur radius is
    // about 7.21. The preview's bloom below uses the same b with a radius of only 2.89.
    const float b = 0.28f * (1 + 0.9f * 0.32f);
    EXPECT_FLOAT_EQ(static_cast<float>(glow[0].blurRadius), 20 * b);
    EXPECT_FLOAT_EQ(glow[0].opacity, 0.6f * b);
    EXPECT_EQ(glow[0].tint, (std::array<float, 3>{0.84f, 0.68f, 1.34f}));
    EXPECT_EQ(exported.stagesOf<ColorCubeStage>()[0].dimension, 32);
    EXPECT_EQ(exported.stagesOf<UnsharpMaskStage>()[0].radius, 1.6);
    const auto grain = exported.stagesOf<GrainStage>();
    ASSERT_EQ(grain.size(), 1u);
    // The export's grain stage carries no texture, so the cache tested below serves the preview.
    EXPECT_FALSE(grain[0].texture);
    EXPECT_FLOAT_EQ(grain[0].opacity, 0.12f * 0.09f * (1 + 0.7f * 0.32f));
    EXPECT_FLOAT_EQ(exported.stagesOf<SharpenLuminanceStage>()[0].sharpness, 0.4f * 0.12f * (1 + 0.8f * 0.32f));

    const ImageRecipe preview = chain(neon, kPreview, 1);
    const auto bloom = preview.stagesOf<BloomStage>();
    ASSERT_EQ(bloom.size(), 1u);
    EXPECT_FLOAT_EQ(static_cast<float>(bloom[0].radius), 8 * b);
    EXPECT_FLOAT_EQ(bloom[0].intensity, 0.3f * b);
    EXPECT_EQ(preview.stagesOf<CropStage>()[0].rect.width, 160);
}

// A part that the filter doesn't set adds no stage at all. The single colorControls also shows
// that the default base strength causes no overdrive at intensity 1.
TEST(CinematicFilterChainTest, PresetWithoutOptionalPartsSkipsThoseStages) {
    CinematicFilter bare;
    bare.id = "bare";
    bare.correction.contrast = 1.1f;
    const ImageRecipe recipe = chain(bare, kExport, 1);
    EXPECT_EQ(recipe.stageNames(), (Names{"colorControls"}));
    EXPECT_TRUE(CinematicFilter{}.applyCinematicFilter(ImageRecipe{8, 8, {}}, kExport, 1).stages.empty());
}

TEST(CinematicTextureCacheTest, PreviewFramesOfOneSizeShareOneTexture) {
    const CinematicFilter grainy = preset("street_grit_bw_master");
    // The counter covers the whole process, so only its growth is checked: one build at most, or
    // none if a 64 by 64 texture was already there.
    const size_t builds = CinematicTextureCache::textureBuildCount();
    const auto first = chain(grainy, kPreview, 1, 50, 40).stagesOf<GrainStage>();
    const auto second = chain(grainy, kPreview, 0.7f, 50, 40).stagesOf<GrainStage>();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // A 50 by 40 frame gets a 64 by 64 texture, as a side is never made shorter than 64.
    EXPECT_EQ(first[0].texture.width(), 64);
    EXPECT_EQ(first[0].texture.height(), 64);
    EXPECT_EQ(first[0].texture.pixels(), second[0].texture.pixels());
    EXPECT_LE(CinematicTextureCache::textureBuildCount(), builds + 1);
    EXPECT_TRUE(CinematicTextureCache::isCached({64, 64}));
}

TEST(CinematicTextureCacheTest, KeysRoundHalvesAwayAndKeepEightSizes) {
    // 100.5 becomes 101, where rounding to even would give 100; 63.4 is raised to the least side
    // of 64.
    EXPECT_EQ(CinematicTextureCache::keyFor({0, 0, 100.5, 63.4}), (CinematicTextureCache::NoiseCacheKey{101, 64}));
    EXPECT_EQ(CinematicTextureCache::keyFor({0, 0, 1920, 1080}), (CinematicTextureCache::NoiseCacheKey{1920, 1080}));
    // A size that isn't finite gives an empty frame.
    EXPECT_FALSE(CinematicTextureCache::grainTexture({0, 0, INFINITY, 10}));
    // Twelve widths, 100 to 111, go through a cache of eight, so 104 to 111 remain.
    for (int i = 0; i < 12; ++i)
        (void)CinematicTextureCache::grainTexture({0, 0, 100.0 + i, 70});
    EXPECT_EQ(CinematicTextureCache::cachedTextureCount(), CinematicTextureCache::kMaxEntries);
    EXPECT_FALSE(CinematicTextureCache::isCached({100, 70}));  // the oldest went first
    EXPECT_TRUE(CinematicTextureCache::isCached({111, 70}));
    // The same size gives the same noise, also after it was dropped and made again.
    const graphics::Frame again = CinematicTextureCache::grainTexture({0, 0, 100, 70});
    // Width 100 was dropped and is built anew, while 111 is still cached. Their pixels match at
    // the same coordinates, so the noise in this column doesn't depend on the texture's width.
    const graphics::Frame kept = CinematicTextureCache::grainTexture({0, 0, 111, 70});
    for (int y = 0; y < 70; y += 7)
        EXPECT_EQ(again.pixel(5, y), kept.pixel(5, y));
}

}  // namespace
}  // namespace glimra::render
