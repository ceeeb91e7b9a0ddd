/*
 * Checks the colour cubes from profile names down to the stages they add to a recipe. A profile
 * leads to a parameter set, applyProfileTransform puts one colour through that set, buildCubeData
 * samples the transform on a grid, cubeData can keep such grids in a cache, and applyLUT wraps one
 * in a ColorCubeStage. The cache and the build counter are shared by the whole process, so the
 * tests compare them with a reading taken beforehand, and the build count only holds still once
 * the prewarm has been waited for.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Glimra/render/cinematic_lut_processor.h"
#include "Glimra/render/cinematic_lut_profile.h"

namespace glimra::render {
namespace {

using Processor = CinematicLUTProcessor;

// Rec. 709 weights, which add up to 1, so a grey of 0.4 has a luma of 0.4. The pointer must lead
// to at least three floats; a fourth, such as the alpha of a cube entry, is not read.
float luma(const float* c) {
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

// A parameter set that changes nothing but what a test sets (the contrast curve always runs; at
// strength 0.01 it is nearly straight but still maps 0 to 0 and 1 to 1).
CinematicLUTParameters plain() {
    CinematicLUTParameters p;
    p.contrastStrength = 0.01f;
    p.contrastPivot = 0.5f;
    return p;
}

// Pins the two ends of the profile order and sends each name through text and back. Lookup by name
// is case-sensitive: "Kodak2383" finds nothing although kodak2383 exists.
TEST(CinematicLUTProfileTest, RawValuesAndOrder) {
    const auto& all = allCinematicLUTProfiles();
    EXPECT_EQ(all.front(), CinematicLUTProfile::kodak2383);
    EXPECT_EQ(all.back(), CinematicLUTProfile::skinGlow);
    for (CinematicLUTProfile profile : all) {
        EXPECT_EQ(enumFromString<CinematicLUTProfile>(enumToString(profile)), profile);
    }
    EXPECT_EQ(enumToString(CinematicLUTProfile::streetGritBW), "streetGritBW");
    EXPECT_FALSE(enumFromString<CinematicLUTProfile>("Kodak2383"));
}

TEST(CinematicLUTProfileTest, ParameterTableFollowsItsRules) {
    const auto& base = profileParameters(CinematicLUTProfile::kodak2383);
    EXPECT_EQ(base.contrastStrength, 1.2f);
    EXPECT_EQ(base.mixRowBlue, (Rgb{-0.02f, 0.04f, 0.98f}));
    EXPECT_EQ(profileParameters(CinematicLUTProfile::cinema01).colorDensity, 0.28f);
    EXPECT_EQ(profileParameters(CinematicLUTProfile::neonNoir).mixRowBlue, (Rgb{0, 0.09f, 1.16f}));
    EXPECT_EQ(profileParameters(CinematicLUTProfile::forestFog).fade, 0.06f);
    // The four values below are shared only by the profiles listed before blockbusterTealOrange,
    // so the loop ends there. A profile put in front of it in the list has to keep them too.
    for (CinematicLUTProfile profile : allCinematicLUTProfiles()) {
        if (profile == CinematicLUTProfile::blockbusterTealOrange)
            break;
        SCOPED_TRACE(enumToString(profile));
        const auto& p = profileParameters(profile);
        EXPECT_EQ(p.shadowSaturation, 0.95f);
        EXPECT_EQ(p.midtoneSaturation, 1.07f);
        EXPECT_EQ(p.highlightSaturation, 0.88f);
        EXPECT_EQ(p.colorDensity, 0.08f);
    }
    // A monochrome profile uses one row for all three outputs, so red, green and blue become the
    // same weighted sum. Each row adds up to 1, as in 0.55 + 0.3 + 0.15, which keeps white at 1.
    struct Mono {
        CinematicLUTProfile profile;
        Rgb row;
    };
    for (const Mono m : {Mono{CinematicLUTProfile::silverRich, {0.33f, 0.34f, 0.33f}},
                         {CinematicLUTProfile::streetGritBW, {0.34f, 0.33f, 0.33f}},
                         {CinematicLUTProfile::infraredMono, {0.55f, 0.3f, 0.15f}},
                         {CinematicLUTProfile::warmPaper, {0.35f, 0.33f, 0.32f}}}) {
        const auto& p = profileParameters(m.profile);
        EXPECT_EQ(p.saturation, 0);
        EXPECT_EQ(p.vibrance, 0);
        EXPECT_EQ(p.orangeHueShift + p.tealHueShift + p.blueHueShift, 0);
        EXPECT_EQ(p.orangeSaturationGain + p.tealSaturationGain + p.blueSaturationGain, 0);
        EXPECT_EQ(p.mixRowRed, m.row);
        EXPECT_EQ(p.mixRowGreen, m.row);
        EXPECT_EQ(p.mixRowBlue, m.row);
    }
}

TEST(CinematicLUTTransformTest, MonochromeProfilesStayGreyUntilTheirTints) {
    for (CinematicLUTProfile profile : {CinematicLUTProfile::silverRich, CinematicLUTProfile::streetGritBW,
                                        CinematicLUTProfile::infraredMono, CinematicLUTProfile::warmPaper}) {
        SCOPED_TRACE(enumToString(profile));
        // A copy, because the tints have to be switched off without touching the shared table.
        // They colour the picture after the channels have been mixed to grey.
        CinematicLUTParameters untinted = profileParameters(profile);
        untinted.shadowTintStrength = 0;
        untinted.highlightTintStrength = 0;
        // Coloured inputs on purpose: a grey one would come out grey even with three different mix
        // rows.
        for (const Rgb in : {Rgb{1, 0, 0}, Rgb{0.2f, 0.7f, 0.1f}, Rgb{0.3f, 0.3f, 0.9f}, Rgb{0.9f, 0.8f, 0.2f}}) {
            const Rgb out = applyProfileTransform(in, untinted);
            EXPECT_FLOAT_EQ(out[0], out[1]);
            EXPECT_FLOAT_EQ(out[1], out[2]);
        }
    }
    // With its tints warmPaper turns sepia.
    const Rgb sepia = applyProfileTransform({0.5f, 0.5f, 0.5f}, profileParameters(CinematicLUTProfile::warmPaper));
    // The input is neutral, so red above blue can only come from the profile's own settings.
    EXPECT_GT(sepia[0], sepia[2]);
}

TEST(CinematicLUTTransformTest, HueShiftsWrapAroundTheWheel) {
    CinematicLUTParameters down = plain();
    down.orangeHueShift = -0.05f;  // pure red (hue 0) moves below 0 and wraps towards magenta
    // Moved by the full 0.05, pure red would land at hue 0.95 with blue at 0.3 (6 - 0.95 * 6). The
    // upper bound of 0.2 therefore expects red to take only part of the shift, and the lower bound
    // expects it to move at all.
    const Rgb red = applyProfileTransform({1, 0, 0}, down);
    EXPECT_FLOAT_EQ(red[0], 1);
    EXPECT_FLOAT_EQ(red[1], 0);
    EXPECT_GT(red[2], 0.02f);
    EXPECT_LT(red[2], 0.2f);

    CinematicLUTParameters up = plain();
    up.orangeHueShift = 0.05f;  // a magenta-red just below 1 moves past 1 and wraps towards orange
    // Blue at 0.02 puts the hue at about 0.9967 (1 - 0.02 / 6). Once past 1 it must start again at
    // 0, where blue is gone and green rises instead.
    const Rgb orange = applyProfileTransform({1, 0, 0.02f}, up);
    EXPECT_FLOAT_EQ(orange[0], 1);
    EXPECT_GT(orange[1], 0.02f);
    EXPECT_FLOAT_EQ(orange[2], 0);
}

TEST(CinematicLUTTransformTest, FadeLiftsBlackAndCrushesShadows) {
    CinematicLUTParameters p = plain();
    p.fade = 0.5f;
    // The contrast curve keeps 0 at 0, so the 0.08 comes from the fade alone.
    EXPECT_NEAR(applyProfileTransform({0, 0, 0}, p)[0], 0.08f, 1e-6);
    // The reference is the plain transform and not the input 0.2, since the contrast curve moves
    // that value slightly by itself.
    const float plainShadow = applyProfileTransform({0.2f, 0.2f, 0.2f}, plain())[0];
    p.fade = -0.5f;
    EXPECT_LT(applyProfileTransform({0.2f, 0.2f, 0.2f}, p)[0], plainShadow);
}

TEST(CinematicLUTCubeTest, LayoutEndsAndAlpha) {
    // With 5 steps per axis the cube holds 125 entries of 4 floats, 500 in all. The entry for
    // steps r, g, b starts at 4 * (r + 5 * g + 25 * b): red ends at 16, blue at 400 and white at
    // 496.
    const int d = 5;
    const std::vector<float> data = Processor::buildCubeData(CinematicLUTProfile::cinema01, d);
    ASSERT_EQ(data.size(), 4u * d * d * d);
    const auto& p = profileParameters(CinematicLUTProfile::cinema01);
    const Rgb black = applyProfileTransform({0, 0, 0}, p);
    const Rgb white = applyProfileTransform({1, 1, 1}, p);
    const Rgb red = applyProfileTransform({1, 0, 0}, p);
    const Rgb blue = applyProfileTransform({0, 0, 1}, p);
    for (int c = 0; c < 3; ++c) {
        // Exact equality works because the corners of the grid are the inputs 0 and 1 themselves,
        // with no rounded steps between them.
        EXPECT_EQ(data[c], black[c]);
        EXPECT_EQ(data[4 * (d * d * d - 1) + c], white[c]);
        EXPECT_EQ(data[4 * (d - 1) + c], red[c]);           // red varies fastest
        EXPECT_EQ(data[4 * (d - 1) * d * d + c], blue[c]);  // blue slowest
    }
    for (size_t i = 3; i < data.size(); i += 4)
        ASSERT_EQ(data[i], 1.0f);
    // One step per axis cannot span 0 to 1, so the result is empty.
    EXPECT_TRUE(Processor::buildCubeData(CinematicLUTProfile::cinema01, 1).empty());
}

TEST(CinematicLUTCubeTest, EveryProfileIsFiniteAndItsGreyRampNeverFalls) {
    const int d = Processor::kPreviewDimension;
    for (CinematicLUTProfile profile : allCinematicLUTProfiles()) {
        SCOPED_TRACE(enumToString(profile));
        const auto cube = Processor::cubeData(profile, d);
        ASSERT_TRUE(cube);
        for (float v : cube->data)
            ASSERT_TRUE(std::isfinite(v) && v >= 0 && v <= 1);
        float previous = -1;
        // Walks the grey diagonal, where all three steps are equal. With d = 5 that would be
        // entries 0, 31, 62, 93 and 124. Starting from -1 lets the first entry pass, and equal
        // neighbours are allowed, so a ramp may be flat but not fall.
        for (int i = 0; i < d; ++i) {
            const float y = luma(&cube->data[4 * (i + d * i + d * d * i)]);
            EXPECT_GE(y, previous) << "at step " << i;
            previous = y;
        }
    }
}

TEST(CinematicLUTApplyTest, StrengthDecidesBetweenNothingABlendAndTheCubeAlone) {
    // Both calls must come before the build count is read, or a cube finished in the background
    // would be counted as one built by applyLUT.
    Processor::startPrewarmOnce();
    Processor::waitForPrewarm();  // no background builds from here on
    const ImageRecipe input{32, 18, {}};
    const size_t builds = Processor::cubeBuildCount();
    // Zero, negative and NaN strengths add no stage and do not build a cube either, which the
    // unchanged count shows.
    for (float nothing : {0.0f, -0.5f, NAN}) {
        EXPECT_TRUE(Processor::applyLUT(CinematicLUTProfile::storm, input, FilterRenderQuality::finalExport, nothing)
                        .stages.empty());
    }
    EXPECT_EQ(Processor::cubeBuildCount(), builds);

    struct Case {
        float strength;
        FilterRenderQuality quality;
        float amount;
        int dimension;
    };
    // 0.5 and 0.92 pass through as they are, 0.9995 is close enough to count as a full 1, and 1.4
    // and infinity are held to 1. The quality alone picks the dimension: 24 for the preview, 32
    // for the export.
    const Case cases[] = {
        {0.5f, FilterRenderQuality::realtimePreview, 0.5f, 24}, {0.9995f, FilterRenderQuality::realtimePreview, 1, 24},
        {1.4f, FilterRenderQuality::realtimePreview, 1, 24},    {INFINITY, FilterRenderQuality::realtimePreview, 1, 24},
        {0.92f, FilterRenderQuality::finalExport, 0.92f, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        const auto stages =
            Processor::applyLUT(CinematicLUTProfile::storm, input, c.quality, c.strength).stagesOf<ColorCubeStage>();
        ASSERT_EQ(stages.size(), 1u);
        EXPECT_EQ(stages[0].amount, c.amount);
        EXPECT_EQ(stages[0].dimension, c.dimension);
        EXPECT_EQ(stages[0].cube.size(), c.dimension);
        EXPECT_EQ(stages[0].name, "storm");
    }
    // The cases above asked for both sizes, so both must now be in the cache.
    EXPECT_TRUE(Processor::isCached({CinematicLUTProfile::storm, 24}));
    EXPECT_TRUE(Processor::isCached({CinematicLUTProfile::storm, 32}));
}

TEST(CinematicLUTCacheTest, KeepsOnlyThePreviewAndExportDimensions) {
    const size_t before = Processor::cachedCubeCount();
    // A cube of another size is still built and handed out, but not stored. A size of 1 gives no
    // cube at all.
    const auto odd = Processor::cubeData(CinematicLUTProfile::fuji3521, 7);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->dimension, 7);
    EXPECT_FALSE(Processor::isCached({CinematicLUTProfile::fuji3521, 7}));
    EXPECT_FALSE(Processor::cubeData(CinematicLUTProfile::fuji3521, 1));
    const auto first = Processor::cubeData(CinematicLUTProfile::fuji3521, 32);
    EXPECT_EQ(Processor::cubeData(CinematicLUTProfile::fuji3521, 32), first);  // served from the cache
    // At most one more and not exactly one, because the 32-step cube may already have been there
    // from the prewarm or an earlier test.
    EXPECT_LE(Processor::cachedCubeCount(), before + 1);
    EXPECT_LE(Processor::cachedCubeCount(), 62u);
}

}  // namespace
}  // namespace glimra::render
