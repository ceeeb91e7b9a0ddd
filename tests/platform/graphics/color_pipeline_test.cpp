/*
 * Runs the colour operations, tone curves, colour cubes and the pipeline that chains them on small
 * frames, and compares the pixels read back with values worked out in linear light or in 8-bit
 * codes. A table of operations, each in a neutral, a NaN and an extreme form, drives two broad
 * tests, and the tests after them pin down single operations by known numbers. Operations work in
 * place, so a test that needs the input again clones the frame or builds it anew. Where pixels are
 * processed in pairs, the same call on one pixel serves as the reference for the whole row.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/graphics/color_pipeline.h"
#include "platform/graphics/image_ops.h"
#include "tests/platform/graphics/graphics_fixtures.h"

namespace glimra::graphics {
namespace {

using namespace fixtures;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One row of the table that operations() builds. The neutral and NaN forms must leave a frame
// exactly as it was, while the extreme form may change it freely as long as the pixels stay valid,
// so a new operation needs all three.
struct Operation {
    std::string name;
    std::function<void(Frame&)> neutral;  // the operation at its neutral parameters
    std::function<void(Frame&)> nan;      // the same with NaN parameters
    std::function<void(Frame&)> extreme;  // infinite or out-of-range parameters
};

// The lambdas that use the local curves and matrix capture them by value, because they run after
// this function has returned and a reference would dangle.
std::vector<Operation> operations() {
    ToneCurves identityCurves;
    // The points lie on the diagonal, so the curve has real points and still maps each value to
    // itself.
    identityCurves.master = ToneCurve({{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
    ToneCurves wildCurves;
    // Starts at the top, drops to zero, climbs again and carries a point whose position is NaN, so
    // the curve has to cope with a bad point among good ones.
    wildCurves.red = ToneCurve({{0.0f, 1.0f}, {0.1f, 0.0f}, {kNaN, 0.5f}, {1.0f, 1.0f}});
    ColorMatrix hugeMatrix;
    // These coefficients are huge but finite, so a check for NaN or infinity does not catch them;
    // the result has to be brought back into range when the pixels are written.
    hugeMatrix.m[0][4] = 1e30f;
    hugeMatrix.m[1][1] = -1e30f;
    return {
        {"matrix", [](Frame& f) { applyColorMatrix(f, {}); },
         [](Frame& f) {
             // One NaN among otherwise neutral coefficients has to turn the whole call into a
             // no-op, not just spare the channel it belongs to.
             ColorMatrix m;
             m.m[0][0] = kNaN;
             applyColorMatrix(f, m);
         },
         [=](Frame& f) { applyColorMatrix(f, hugeMatrix); }},
        {"exposure", [](Frame& f) { adjustExposure(f, 0.0f); }, [](Frame& f) { adjustExposure(f, kNaN); },
         [](Frame& f) { adjustExposure(f, kInf); }},
        {"bcs", [](Frame& f) { adjustBrightnessContrastSaturation(f, 0.0f, 1.0f, 1.0f); },
         [](Frame& f) { adjustBrightnessContrastSaturation(f, kNaN, kNaN, kNaN); },
         [](Frame& f) { adjustBrightnessContrastSaturation(f, -kInf, kInf, kInf); }},
        {"temperature", [](Frame& f) { adjustTemperatureTint(f, 0.0f, 0.0f); },
         [](Frame& f) { adjustTemperatureTint(f, kNaN, kNaN); },
         [](Frame& f) { adjustTemperatureTint(f, kInf, -kInf); }},
        {"highlights", [](Frame& f) { adjustHighlightsShadows(f, 0.0f, 0.0f); },
         [](Frame& f) { adjustHighlightsShadows(f, kNaN, kNaN); },
         [](Frame& f) { adjustHighlightsShadows(f, kInf, -kInf); }},
        {"vibrance", [](Frame& f) { adjustVibrance(f, 0.0f); }, [](Frame& f) { adjustVibrance(f, kNaN); },
         [](Frame& f) { adjustVibrance(f, -kInf); }},
        {"gamma", [](Frame& f) { adjustGamma(f, 1.0f); }, [](Frame& f) { adjustGamma(f, kNaN); },
         [](Frame& f) { adjustGamma(f, 0.0f); }},
        {"curves", [=](Frame& f) { applyToneCurves(f, identityCurves); }, [=](Frame& f) { applyToneCurves(f, {}); },
         [=](Frame& f) { applyToneCurves(f, wildCurves); }},
        {"cube", [](Frame& f) { applyColorCube(f, ColorCube::identity(2), 0.0f); },
         [](Frame& f) { applyColorCube(f, ColorCube::identity(2), kNaN); },
         [](Frame& f) { applyColorCube(f, ColorCube::identity(3), kInf); }},
        {"clamp", [](Frame& f) { clampColor(f, 0.0f, 1.0f); }, [](Frame& f) { clampColor(f, kNaN, kNaN); },
         [](Frame& f) { clampColor(f, kInf, -kInf); }},
        {"vignette", [](Frame& f) { applyVignette(f, 0.0f); }, [](Frame& f) { applyVignette(f, kNaN, kNaN, kNaN); },
         [](Frame& f) { applyVignette(f, kInf, kNaN, 0.0f); }},
        {"noise", [](Frame& f) { addNoise(f, 0.0f, 7); }, [](Frame& f) { addNoise(f, kNaN, 7); },
         [](Frame& f) { addNoise(f, kInf, 7, false); }},
    };
}

// The tolerance is zero, so an operation that merely decodes and encodes again passes only if that
// round trip gives back every pixel of the ramp.
TEST(ColorOperationsTest, NeutralAndNaNParametersLeaveFramesUntouched) {
    const Frame original = ramp();
    for (const Operation& op : operations()) {
        // A fresh clone for each form keeps a change made by one operation from showing up as the
        // failure of the next.
        Frame neutral = original.clone();
        op.neutral(neutral);
        EXPECT_EQ(maxDifference(neutral, original), 0) << op.name;
        Frame nan = original.clone();
        op.nan(nan);
        EXPECT_EQ(maxDifference(nan, original), 0) << op.name << " with NaN";
    }
}

// There is no expected colour for infinite or absurd parameters, so only the form of the result is
// checked: the pixels must still be valid premultiplied ones.
TEST(ColorOperationsTest, ExtremeParametersGiveValidPixels) {
    for (const Operation& op : operations()) {
        Frame frame = ramp();
        op.extreme(frame);
        EXPECT_TRUE(isValidPremultiplied(frame)) << op.name;
    }
}

TEST(ColorOperationsTest, OperationsWriteOnlyTheirOwnCopy) {
    const Frame original = solid(4, 4, argb(255, 10, 20, 30));
    // Copying a Frame must behave like copying its pixels: a write through one copy may not show
    // in the other, however the storage is held.
    Frame shared = original;
    adjustExposure(shared, 1.0f);
    EXPECT_EQ(original.pixel(0, 0), argb(255, 10, 20, 30));
    // Without this check an operation that did nothing at all would pass too.
    EXPECT_NE(shared.pixel(0, 0), original.pixel(0, 0));
}

// One exposure step is a factor of two in linear light. Row 2 of the ramp is opaque grey with the
// code equal to the column, so x is also the input code. From x = 190 on the doubled value passes
// 1 and the pixel saturates at 255.
TEST(ColorOperationsTest, ExposureScalesLinearLight) {
    Frame frame = ramp();
    adjustExposure(frame, 1.0f);
    for (int x = 0; x < 256; x += 5) {
        EXPECT_NEAR(redOf(frame.pixel(x, 2)), codeOf(2.0f * linearOf(x)), 1) << x;
    }
    // Transparency and premultiplication are kept: a half-covered pixel brightens within its alpha.
    Frame half = solid(1, 1, argb(128, 32, 32, 32));
    // Stored red 32 at alpha 128 is 0.25 as straight colour, about 0.051 in linear light. Halved
    // and encoded again it is about 0.17, which times 128 gives a stored red near 22. Halving the
    // stored code would give 16.
    adjustExposure(half, -1.0f);
    EXPECT_EQ(alphaOf(half.pixel(0, 0)), 128);
    const float straight = srgbToLinear(32.0f / 128);
    EXPECT_NEAR(redOf(half.pixel(0, 0)), linearToSrgb(straight / 2) * 128, 1.0);
}

// Each case gives its expected colour in linear light. Contrast is a power around 0.18 and not a
// straight line: 0.09 at contrast 2 becomes 0.18 * (0.09 / 0.18)^2 = 0.045, where a line through
// the same pivot would give 0. Brightness lifts a zero channel to 0.1 and leaves a full one at 1.
TEST(ColorOperationsTest, KnownValuesOfAdjustments) {
    const float grey = linearOf(128);
    // A temperature of 0.5 multiplies red by 2^0.25, about 1.19, and divides blue by it, with
    // green left alone.
    const float warm = std::exp2(0.25f);
    // The luminance of white after those gains, about 1.029. Dividing by it gives final factors
    // near 1.156, 0.972 and 0.817, whose weighted sum is 1 again, so white changes hue but not
    // luminance.
    const float warmNorm = 0.2126f * warm + 0.7152f + 0.0722f / warm;
    struct Case {
        std::string name;
        std::function<void(Frame&)> apply;
        uint32_t input;
        float expected[3];  // linear
    } cases[] = {
        {"saturation 0 gives luminance",
         [](Frame& f) { adjustBrightnessContrastSaturation(f, 0, 1, 0); },
         argb(255, 255, 0, 0),
         {0.2126f, 0.2126f, 0.2126f}},
        {"brightness adds light",
         [](Frame& f) { adjustBrightnessContrastSaturation(f, 0.1f, 1, 1); },
         argb(255, 128, 0, 255),
         {grey + 0.1f, 0.1f, 1.0f}},
        {"contrast keeps mid-grey",
         [](Frame& f) { adjustBrightnessContrastSaturation(f, 0, 2, 1); },
         argb(255, codeOf(0.18f), codeOf(0.09f), 0),
         {0.18f, 0.045f, 0.0f}},
        {"gamma 2 squares", [](Frame& f) { adjustGamma(f, 2.0f); }, argb(255, 128, 255, 0), {grey * grey, 1, 0}},
        {"matrix swaps red and blue",
         [](Frame& f) {
             ColorMatrix m;
             // A row makes one output channel and its columns weigh the inputs, so output red is
             // input blue here. Rows not assigned keep their neutral values and pass green and
             // alpha through.
             m.m[0] = {0, 0, 1, 0, 0};
             m.m[2] = {1, 0, 0, 0, 0};
             applyColorMatrix(f, m);
         },
         argb(255, 255, 128, 0),
         {0, grey, 1}},
        {"temperature keeps white's luminance",
         [](Frame& f) { adjustTemperatureTint(f, 0.5f, 0.0f); },
         argb(255, 128, 128, 128),
         {grey * warm / warmNorm, grey / warmNorm, grey / warm / warmNorm}},
        {"clamp", [](Frame& f) { clampColor(f, 0.1f, 0.5f); }, argb(255, 255, 0, 128), {0.5f, 0.1f, grey}},
    };
    for (const Case& c : cases) {
        Frame frame = solid(2, 1, c.input);
        c.apply(frame);
        const uint32_t p = frame.pixel(1, 0);
        // One code of slack covers the input having been rounded to 8 bits: 0.18 and 0.09, for
        // instance, are not exact codes.
        EXPECT_NEAR(redOf(p), codeOf(c.expected[0]), 1) << c.name;
        EXPECT_NEAR(greenOf(p), codeOf(c.expected[1]), 1) << c.name;
        EXPECT_NEAR(blueOf(p), codeOf(c.expected[2]), 1) << c.name;
        EXPECT_EQ(alphaOf(p), 255) << c.name;
    }
}

// The factors handed to callers are the ones the vignette applies, row by row.
TEST(ColorOperationsTest, VignetteFactorsAreWhatTheVignetteApplies) {
    Frame frame = solid(40, 30, 0xFFC8C8C8u);
    applyVignette(frame, 0.8f, 0.3f, 0.4f);
    // One factor per column; vignetteFactors fills a whole row of the given width, so the buffer
    // must hold at least 40 floats.
    std::vector<float> factors(40);
    // First and last row, one near the middle and one in between. The comparison below is exact,
    // so a vignette that worked out its factors in a slightly different way would fail.
    for (int y : {0, 7, 15, 29}) {
        vignetteFactors(40, 30, y, 0.8f, 0.3f, 0.4f, factors.data());
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(redOf(frame.pixel(x, y)), codeOf(linearOf(200) * factors[x])) << x << "," << y;
    }
    // The buffer still holds row 29, the last one computed, so this is a bottom corner and must be
    // darkened to less than half.
    EXPECT_LT(factors[0], 0.5f);
    // A NaN amount gives factors of exactly 1, in line with applyVignette leaving the frame alone
    // for NaN.
    vignetteFactors(40, 30, 0, std::numeric_limits<float>::quiet_NaN(), 0.3f, 0.4f, factors.data());
    for (float f : factors)
        EXPECT_EQ(f, 1.0f);
}

TEST(ColorOperationsTest, HighlightsAndShadowsKeepEndsAndOrder) {
    // Covers the four corners of the parameter range. Black and white must stay fixed in each, and
    // the tones between may merge but never swap order. Only the first pair spells out its type;
    // the others take it from there.
    for (auto [highlights, shadows] : {std::pair{1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}}) {
        Frame frame = ramp();
        adjustHighlightsShadows(frame, highlights, shadows);
        EXPECT_EQ(frame.pixel(0, 2), argb(255, 0, 0, 0));
        EXPECT_EQ(frame.pixel(255, 2), argb(255, 255, 255, 255));
        for (int x = 1; x < 256; ++x)
            EXPECT_GE(redOf(frame.pixel(x, 2)), redOf(frame.pixel(x - 1, 2))) << x;
    }
    // Shadows act on dark tones far more than on bright ones, and highlights the other way round.
    Frame lifted = ramp();
    adjustHighlightsShadows(lifted, 0.0f, 1.0f);
    EXPECT_GT(redOf(lifted.pixel(50, 2)), 50 + 20);
    EXPECT_LE(redOf(lifted.pixel(230, 2)), 230 + 3);
    Frame dimmed = ramp();
    adjustHighlightsShadows(dimmed, -1.0f, 0.0f);
    EXPECT_LT(redOf(dimmed.pixel(200, 2)), 200 - 15);
    EXPECT_GE(redOf(dimmed.pixel(25, 2)), 25 - 2);
    // Hue is kept: channel ratios in linear light do not change.
    Frame colour = solid(1, 1, argb(255, 200, 100, 50));
    // The same gain has to reach all three channels. Red to green is about 4.5 in linear light
    // before and after, with some room for the rounding to 8 bits.
    adjustHighlightsShadows(colour, 0.0f, 0.8f);
    const uint32_t p = colour.pixel(0, 0);
    EXPECT_NEAR(linearOf(redOf(p)) / linearOf(greenOf(p)), linearOf(200) / linearOf(100), 0.05);
}

TEST(ColorOperationsTest, VibranceFavoursMutedColours) {
    Frame frame = Frame::allocate(2, 1);
    frame.row(0)[0] = argb(255, 140, 120, 110);  // muted
    frame.row(0)[1] = argb(255, 250, 20, 10);    // saturated
    const Frame before = frame.clone();
    adjustVibrance(frame, 1.0f);
    // Red is the highest and blue the lowest channel in both pixels, so their difference in codes
    // stands for saturation. It starts at 30 for the muted pixel and 240 for the saturated one.
    auto spread = [](uint32_t p) { return redOf(p) - blueOf(p); };
    const int mutedGain = spread(frame.pixel(0, 0)) - spread(before.pixel(0, 0));
    const int saturatedGain = spread(frame.pixel(1, 0)) - spread(before.pixel(1, 0));
    EXPECT_GT(mutedGain, 10);
    EXPECT_LT(saturatedGain, 3);
    // Greys have no colour to boost.
    Frame grey = solid(1, 1, argb(255, 90, 90, 90));
    adjustVibrance(grey, 1.0f);
    EXPECT_EQ(grey.pixel(0, 0), argb(255, 90, 90, 90));
}

TEST(ToneCurveTest, PassesThroughPointsWithoutOvershoot) {
    const ToneCurve curve({{0.0f, 0.0f}, {0.25f, 0.5f}, {0.5f, 0.55f}, {1.0f, 1.0f}});
    EXPECT_FALSE(curve.isIdentity());
    EXPECT_NEAR(curve.evaluate(0.25f), 0.5f, 1e-6f);
    EXPECT_NEAR(curve.evaluate(0.5f), 0.55f, 1e-6f);
    float previous = 0.0f;
    // A step of 1/512 is exact in binary, so x lands precisely on 0.25, 0.5 and 1 and the last
    // pass does test the end of the curve.
    for (float x = 0.0f; x <= 1.0f; x += 1.0f / 512) {
        const float y = curve.evaluate(x);
        EXPECT_GE(y, previous - 1e-6f) << x;
        if (x > 0.25f && x < 0.5f) {
            EXPECT_LE(y, 0.55f + 1e-6f) << x;
        }
        previous = y;
    }
    // Flat outside the points; unordered and duplicate input is tolerated.
    const ToneCurve partial({{0.8f, 0.9f}, {0.2f, 0.1f}, {0.2f, 0.3f}});
    // After sorting, the first point is at 0.2, where two were given; the later one wins, so the
    // flat part holds 0.3 and not 0.1.
    EXPECT_FLOAT_EQ(partial.evaluate(0.0f), 0.3f);
    EXPECT_FLOAT_EQ(partial.evaluate(1.0f), 0.9f);
    // A single point does not define a curve and counts as no change, even though 0.5 maps to 0.7
    // here.
    EXPECT_TRUE(ToneCurve({{0.5f, 0.7f}}).isIdentity());
}

// The master curve runs first and the channel curve on its result. Code 90 is halved to 45 and
// then inverted to 210, as 255 - x / 2 expects; the other order would give about 82.
TEST(ToneCurveTest, CurvesApplyOnEncodedValuesPerChannel) {
    ToneCurves curves;
    curves.red = ToneCurve({{0.0f, 1.0f}, {1.0f, 0.0f}});  // invert
    curves.master = ToneCurve({{0.0f, 0.0f}, {1.0f, 0.5f}});
    Frame frame = ramp();
    applyToneCurves(frame, curves);
    for (int x = 0; x < 256; x += 15) {
        const uint32_t p = frame.pixel(x, 2);
        EXPECT_NEAR(redOf(p), 255 - x / 2.0, 1.0) << x;
        EXPECT_NEAR(greenOf(p), x / 2.0, 1.0) << x;
        EXPECT_NEAR(blueOf(p), x / 2.0, 1.0) << x;
    }
    // The master curve alone reaches every channel.
    Frame grey = ramp();
    applyToneCurves(grey, ToneCurves{.master = curves.master});
    for (int x = 0; x < 256; x += 15) {
        const uint32_t p = grey.pixel(x, 2);
        EXPECT_NEAR(redOf(p), x / 2.0, 1.0) << x;
        EXPECT_EQ(greenOf(p), redOf(p)) << x;
        EXPECT_EQ(blueOf(p), redOf(p)) << x;
    }
}

TEST(ColorCubeTest, RejectsMalformedData) {
    // Three floats are the right amount for size 1, and the next line also passes the right amount
    // for 65, so both fail for their size alone.
    EXPECT_FALSE(ColorCube::create(1, std::vector<float>(3)));
    EXPECT_FALSE(ColorCube::create(65, std::vector<float>(65 * 65 * 65 * 3)));
    // Size 2 needs 2 * 2 * 2 * 3 = 24 floats; this is one short.
    EXPECT_FALSE(ColorCube::create(2, std::vector<float>(23)));
    std::vector<float> withNaN(24, 0.5f);
    withNaN[5] = kNaN;
    EXPECT_FALSE(ColorCube::create(2, withNaN));
    EXPECT_TRUE(ColorCube::create(2, std::vector<float>(24, 0.5f)));
}

TEST(ColorCubeTest, IdentityCubesReturnTheInput) {
    for (int size : {2, 17, 33}) {
        Frame frame = ramp();
        applyColorCube(frame, ColorCube::identity(size));
        EXPECT_LE(maxDifference(frame, ramp()), 1) << size;
        // Inside a longer chain the cube goes through linear light and back.
        Frame chained = ramp();
        // Darkening first keeps the values that reach the cube below 1, so it cannot clip them,
        // and the second exposure undoes the first.
        ColorPipeline().exposure(-1.0f).colorCube(ColorCube::identity(size)).exposure(1.0f).apply(chained);
        EXPECT_LE(maxDifference(chained, ramp()), 1) << size;
    }
}

TEST(ColorCubeTest, RedIndexRunsFastestAndStrengthMixes) {
    // Entry (r, g, b) holds (b, g, r): the cube swaps red and blue only if red is the fastest index.
    std::vector<float> swap;
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                swap.insert(swap.end(), {float(b), float(g), float(r)});
    const ColorCube cube = *ColorCube::create(2, swap);
    Frame frame = solid(1, 1, argb(255, 200, 100, 20));
    applyColorCube(frame, cube);
    EXPECT_EQ(frame.pixel(0, 0), argb(255, 20, 100, 200));
    Frame half = solid(1, 1, argb(255, 200, 100, 20));
    applyColorCube(half, cube, 0.5f);  // mixed on encoded values
    // Encoded red mixes to (200 + 20) / 2 = 110. A mix in linear light would come out near 147.
    EXPECT_EQ(half.pixel(0, 0), argb(255, 110, 100, 110));
    // The cube sees straight colour: a half-transparent pixel maps like its opaque version.
    Frame translucent = solid(1, 1, argb(128, 100, 50, 10));
    applyColorCube(translucent, cube);
    // The stored codes are swapped under an unchanged alpha, which works only if the colour is
    // divided by alpha before the lookup and multiplied by it afterwards.
    EXPECT_EQ(translucent.pixel(0, 0), argb(128, 10, 50, 100));
}

// Runs of opaque pixels are mapped two at a time, a pair repeating the one before it reusing its
// result; each pixel comes out as it does on its own, in every channel, with translucent and
// transparent pixels between them, pairs repeated (also across those and off the pairs' grid) and
// an odd one at the end.
TEST(ColorCubeTest, PixelsInARowMapAsTheyDoOneByOne) {
    std::vector<float> entries;
    // Scrambled entries between 0 and 1 make neighbouring cells differ strongly, so a wrong cell
    // or weight shows in the result.
    for (int i = 0; i < 5 * 5 * 5 * 3; ++i)
        entries.push_back(static_cast<float>((i * 37) % 101) / 100.0f);
    const ColorCube cube = *ColorCube::create(5, entries);
    std::vector<uint32_t> row;
    for (int i = 0; i < 61; ++i) {
        const uint32_t code = static_cast<uint32_t>(i * 97 + 13);
        // The product wraps modulo 2^32, which is well defined for unsigned integers, and spreads
        // the small counter over all three channels.
        const uint32_t rgb = (code * 2654435761u) & 0xFFFFFFu;
        // Translucent pixels have alpha 128 and their colour bytes masked to at most 127, which
        // keeps the premultiplied form valid.
        row.push_back(i % 7 == 3 ? 0x80000000u | ((rgb >> 1) & 0x7F7F7Fu) : i % 11 == 5 ? 0u : 0xFF000000u | rgb);
    }
    // Two colours alternate, so whole pairs repeat; the translucent pixel after six of them shifts
    // the rest by one against that grid.
    const std::vector<uint32_t> flat = {0xFF102030u, 0xFF405060u, 0xFF102030u, 0xFF405060u, 0xFF102030u,
                                        0xFF405060u, 0x80101010u, 0xFF102030u, 0xFF405060u, 0xFF405060u,
                                        0xFF405060u, 0xFF405060u, 0xFF405060u, 0xFF102030u};
    // Inserting at 20 before inserting at the front matters, since the second insertion moves
    // everything behind it.
    row.insert(row.begin() + 20, flat.begin(), flat.end());
    row.insert(row.begin(), flat.begin(), flat.end());
    // Long opaque runs: varied ones, and flat ones whose pairs repeat.
    for (uint32_t i = 0; i < 45; ++i)
        row.insert(row.begin() + 9, 0xFF000000u | ((i * 2246822519u) & 0xFFFFFFu));
    // Brings the row to 161 pixels, an odd number.
    row.insert(row.end() - 3, 27, 0xFF8040C0u);
    for (const float strength : {1.0f, 0.7f}) {
        SCOPED_TRACE(strength);
        std::vector<uint32_t> together = row;
        cube.applyToPixels(together.data(), static_cast<int>(together.size()), strength);
        for (size_t i = 0; i < row.size(); ++i) {
            uint32_t alone = row[i];
            // A lone pixel has no partner and no earlier pair to reuse, so it gives the reference
            // for the paired path.
            cube.applyToPixels(&alone, 1, strength);
            EXPECT_EQ(together[i], alone) << i;
        }
    }
}

TEST(ColorPipelineTest, FusedChainMatchesSeparatePasses) {
    ToneCurves curves;
    curves.green = ToneCurve({{0.0f, 0.1f}, {0.6f, 0.5f}, {1.0f, 0.9f}});
    ColorPipeline pipeline;
    // Steps run in the order they are added. The separate calls below follow the same order,
    // because curves, gamma and vibrance do not commute.
    pipeline.exposure(-0.5f).temperatureTint(0.3f, -0.2f).vibrance(0.4f).toneCurves(curves).gamma(1.2f);
    Frame fused = ramp();
    pipeline.apply(fused);
    Frame separate = ramp();
    adjustExposure(separate, -0.5f);
    adjustTemperatureTint(separate, 0.3f, -0.2f);
    adjustVibrance(separate, 0.4f);
    applyToneCurves(separate, curves);
    adjustGamma(separate, 1.2f);
    // Separate passes round to 8 bits in between (the chain stays below 1, so none clips); nothing
    // else differs.
    EXPECT_LE(maxDifference(fused, separate), 3);
    // Guards against both ways agreeing only because neither changed anything.
    EXPECT_GT(maxDifference(fused, ramp()), 10);
}

TEST(ColorPipelineTest, CustomStepRunsInItsPlaceOnStraightLinearPixels) {
    // Doubling linear light after an exposure of -1 gives the input back; on its own it brightens.
    const auto doubleLight = [](float* rgba, int count) {
        // The callback gets count pixels of four floats each and leaves the fourth, alpha, as it
        // is.
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                rgba[4 * i + c] *= 2;
    };
    Frame roundTrip = ramp();
    ColorPipeline().exposure(-1).custom(doubleLight).apply(roundTrip);
    EXPECT_LE(maxDifference(roundTrip, ramp()), 1);
    EXPECT_TRUE(isValidPremultiplied(roundTrip));
    Frame brighter = solid(3, 2, argb(255, 60, 60, 60));
    ColorPipeline().custom(doubleLight).apply(brighter);
    // Code 60 doubled in linear light is about 85, while doubling the encoded value would give
    // 120, so this shows which values the step receives.
    EXPECT_EQ(redOf(brighter.pixel(2, 1)), codeOf(2 * linearOf(60)));
    // An empty function adds no step at all, so it cannot be called later when the pipeline runs.
    EXPECT_TRUE(ColorPipeline().custom(nullptr).empty());
}

// The matrix, gain and clamp steps run two pixels at a time; each pixel of a row comes out bit for
// bit as it does on its own (zeros keep their sign), out-of-range and non-finite values included.
TEST(ColorPipelineTest, RowsMapAsTheirPixelsDoOneByOne) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ColorMatrix mixing;
    mixing.m = {{{0.9f, 0.1f, -0.05f, 0.02f, 0.01f},
                 {0.2f, 0.7f, 0.1f, 0.0f, -0.03f},
                 {0.0f, 0.3f, 1.1f, -0.1f, 0.0f},
                 {0.0f, 0.0f, 0.1f, 0.8f, 0.05f}}};
    // The clamp case leaves green open below and blue open above through infinite bounds. In the
    // glow case the exposure after the clamp multiplies by 4, so values rise above 1 again and the
    // clamp must keep its place between the gains.
    struct Case {
        const char* name;
        ColorPipeline pipeline;
    } cases[] = {
        {"matrix", ColorPipeline().matrix(mixing)},
        {"gains", ColorPipeline().exposure(1.3f).temperatureTint(0.4f, -0.3f)},
        {"clamp", ColorPipeline().clamp({0.1f, -inf, 0.0f, 0.2f}, {0.9f, 0.5f, inf, 1.0f})},
        {"glow", ColorPipeline().exposure(-1.5f).clamp({0, 0, 0, 0}, {1, 1, 1, 1}).exposure(2.0f).matrix(mixing)},
    };
    std::vector<float> row;
    // Includes both zeros, values outside 0 to 1, the non-finite ones and 3e-39, which is
    // subnormal and would be lost if one path flushed such values to zero.
    const float values[] = {0.0f, -0.0f, 0.18f, 0.5f, 1.0f, 1.7f, -0.4f, nan, inf, -inf, 3e-39f};
    // The step through the values is 3, 4, 5 or 6 depending on the channel. None shares a factor
    // with 11, so each channel meets every value within 11 pixels and in ever new combinations.
    // The odd count leaves one pixel without a partner.
    for (size_t i = 0; i < 61; ++i)
        for (size_t c = 0; c < 4; ++c)
            row.push_back(values[(i * (c + 3) + c) % std::size(values)]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> together = row;
        c.pipeline.applyToRow(together.data(), static_cast<int>(together.size() / 4));
        for (size_t i = 0; i < row.size() / 4; ++i) {
            // A copy is needed because applyToRow overwrites its input and row must stay intact
            // for the other cases.
            float alone[4] = {row[4 * i], row[4 * i + 1], row[4 * i + 2], row[4 * i + 3]};
            c.pipeline.applyToRow(alone, 1);
            // NaN stays NaN; which NaN (its sign and payload) may differ with the order of the operands.
            bool same = true;
            // memcmp tells 0 from -0, which == would treat as equal. A NaN on only one side fails
            // too, whichever side it is on.
            for (int k = 0; k < 4; ++k)
                same =
                    same && (std::isnan(alone[k]) ? std::isnan(together[4 * i + k])
                                                  : std::memcmp(&alone[k], &together[4 * i + k], sizeof(float)) == 0);
            EXPECT_TRUE(same) << "pixel " << i << ": " << together[4 * i] << " " << together[4 * i + 1] << " "
                              << together[4 * i + 2] << " " << together[4 * i + 3] << " against " << alone[0] << " "
                              << alone[1] << " " << alone[2] << " " << alone[3];
        }
    }
}

}  // namespace
}  // namespace glimra::graphics
