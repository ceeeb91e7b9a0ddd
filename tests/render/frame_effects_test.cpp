#include <gtest/gtest.h>

#include "Glimra/render/frame_effects.h"
#include "platform/graphics/image_ops.h"
#include "tests/render/compositor_fixtures.h"

namespace glimra::render {
namespace {

using namespace testpixels;
using model::EffectSegment;
using model::EffectType;

EffectSegment segment(EffectType type, double start = 0, double end = 1) {
    EffectSegment s;
    s.effectType = type;
    s.startTime = start;
    s.endTime = end;
    return s;
}

graphics::Frame apply(const EffectSegment& s, const graphics::Frame& picture, double t) {
    return applyFrameEffect(s, picture.clone(), t, FilterRenderQuality::finalExport);
}

// Each column a different grey, so horizontal moves show.
graphics::Frame columns(int width, int height) {
    graphics::Frame frame = graphics::Frame::allocate(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.row(y)[x] = 0xFF000000u | static_cast<uint32_t>(x * 255 / (width - 1)) * 0x010101u;
    return frame;
}

// Planes mix in linear light: white at half alpha over black is code 188, at 0.7 code 218.
constexpr int kHalfLight = 188;

TEST(FrameEffectsTest, ColourPlanesFollowTheirEnvelopes) {
    const graphics::Frame black = solid(8, 8, kBlack), white = solid(8, 8, kWhite);
    const struct Case {
        const char* name;
        EffectType type;
        const char* colour;
        double q;
        const graphics::Frame& picture;
        uint32_t expected;
        int tolerance;
    } cases[] = {
        {"flash at its start is invisible", EffectType::flash, "FFFFFF", 0.0, black, kBlack, 0},
        {"flash at a tenth is full", EffectType::flash, "FFFFFF", 0.1, black, kWhite, 1},
        {"flash at 0.55 is half", EffectType::flash, "FFFFFF", 0.55, black, 0xFF000000u | kHalfLight * 0x010101u, 2},
        {"fade just started", EffectType::fadeToBlack, "000000", 0.01, white, kWhite, 0},
        {"fade halfway", EffectType::fadeToBlack, "000000", 0.5, white, 0xFF000000u | kHalfLight * 0x010101u, 2},
        {"fade to a colour at its end", EffectType::fadeToBlack, "#00FF00", 0.999, black, kGreen, 2},
        {"unreadable fade colour is black", EffectType::fadeToBlack, "nope", 0.999, white, kBlack, 4},
        {"colour flash at its peak", EffectType::colorFlash, "#00FF00", 0.15, black, 0xFF00DA00u, 2},
        {"colour flash default is red", EffectType::colorFlash, "00FF", 0.15, black, 0xFFDA0000u, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EffectSegment s = segment(c.type, 10, 20);
        s.flashColor = s.fadeToColor = s.colorFlashColor = c.colour;
        const graphics::Frame out = apply(s, c.picture, 10 + 10 * c.q);
        EXPECT_LE(distance(out.pixel(3, 3), c.expected), c.tolerance) << std::hex << out.pixel(3, 3);
    }
}

// The strength is in pixels of a picture 1080 high on its shorter side: 100 on a picture 16 high
// is a standard deviation of 100 x 16 / 1080.
TEST(FrameEffectsTest, BlurIsHeldTo100AndIgnoresNegativeSigmas) {
    graphics::Frame picture = columns(64, 16);
    picture.row(8)[32] = kRed;
    EffectSegment s = segment(EffectType::blur);
    s.blurIntensity = -3;
    EXPECT_TRUE(samePixels(apply(s, picture, 0.5), picture));
    s.blurIntensity = 250;
    graphics::Frame expected = picture.clone();
    graphics::gaussianBlur(expected, 100.0f * 16 / 1080, graphics::EdgeMode::kClamp);
    const graphics::Frame out = apply(s, picture, 0.5);
    EXPECT_TRUE(samePixels(out, expected));
    EXPECT_EQ(alphaOf(out.pixel(0, 0)), 255);  // the edges are extended, not faded
}

TEST(FrameEffectsTest, GlitchMovesOneBandCountedFromTheBottom) {
    const graphics::Frame picture = columns(64, 64);
    EffectSegment s = segment(EffectType::glitch, 0, 10);
    s.glitchFrequency = 1;
    s.glitchIntensity = 0.5f;  // 10 px at the sine's crest
    // A quarter second in: the sine's crest, band 3 from the bottom (rows 32 ... 39 from the top).
    const graphics::Frame out = apply(s, picture, 0.25);
    for (int y = 0; y < 64; ++y) {
        SCOPED_TRACE(y);
        const bool inBand = y >= 32 && y < 40;
        EXPECT_EQ(out.pixel(40, y), inBand ? picture.pixel(30, y) : picture.pixel(40, y));
        EXPECT_EQ(out.pixel(5, y), picture.pixel(5, y));  // left of the moved band the picture stays
    }
    // In the half period where the sine is negative nothing moves.
    EXPECT_TRUE(samePixels(apply(s, picture, 0.75), picture));
}

TEST(FrameEffectsTest, ZoomShowsTheWindowCountedFromTheBottom) {
    // Red above, blue below.
    graphics::Frame picture = solid(64, 64, kBlue);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            picture.row(y)[x] = kRed;
    EffectSegment s = segment(EffectType::zoomPan, 0, 10);
    EXPECT_TRUE(samePixels(apply(s, picture, 1), picture));  // no keyframes
    const struct Case {
        const char* name;
        model::Rect window;
        uint32_t shown;
    } cases[] = {
        {"lower half", {{0, 0}, {1, 0.5}}, kBlue},
        {"upper half", {{0, 0.5}, {1, 0.5}}, kRed},
        {"upper left quarter", {{0, 0.5}, {0.5, 0.5}}, kRed},
        {"lower right corner", {{0.6, 0.05}, {0.3, 0.3}}, kBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::ZoomPanKeyframe only;
        only.rect = c.window;
        s.zoomKeyframes = {only};
        const graphics::Frame out = apply(s, picture, 1);
        for (int y = 2; y < 62; y += 4)  // off the edge rows, which blend with what lies beyond the window
            EXPECT_EQ(out.pixel(20, y), c.shown) << y;
    }

    // The centre half scaled by two: the frame's edges show what was a quarter in.
    const graphics::Frame ramp = columns(64, 64);
    model::ZoomPanKeyframe centre;
    centre.rect = {{0.25, 0.25}, {0.5, 0.5}};
    s.zoomKeyframes = {centre};
    const graphics::Frame zoomed = apply(s, ramp, 1);
    EXPECT_LE(distance(zoomed.pixel(32, 32), ramp.pixel(32, 32)), 3);
    EXPECT_LE(distance(zoomed.pixel(1, 10), ramp.pixel(16, 10)), 3);

    // Keyframes are read at the composition time, not from the segment's start.
    model::ZoomPanKeyframe first, second = centre;
    first.rect = {{0, 0.5}, {1, 0.5}};
    first.time = 20;
    second.time = 30;
    s = segment(EffectType::zoomPan, 20, 40);
    s.zoomKeyframes = {first, second};
    const graphics::Frame atStart = apply(s, picture, 20);
    EXPECT_EQ(atStart.pixel(20, 50), kRed);
}

TEST(FrameEffectsTest, PictureStaysForNeutralEffects) {
    const graphics::Frame picture = columns(32, 16);
    EffectSegment ramp = segment(EffectType::speedRamp);
    EffectSegment filter = segment(EffectType::filter);
    EffectSegment noGrain = segment(EffectType::grain);
    noGrain.grainIntensity = 0;
    EffectSegment flatShake = segment(EffectType::shake);
    flatShake.shakeIntensity = std::nanf("");
    EffectSegment dimLeak = segment(EffectType::lightLeak);
    dimLeak.lightLeakIntensity = std::nanf("");
    for (const EffectSegment& s : {ramp, filter, noGrain, flatShake, dimLeak}) {
        SCOPED_TRACE(std::string(enumToString(s.effectType)));
        EXPECT_TRUE(samePixels(apply(s, picture, 0.3), picture));
    }
}

// The grain's noise is made once per size and strength and kept: a later frame of another size or
// strength gets its own, never the one kept from before.
TEST(FrameEffectsTest, GrainFollowsTheFramesSizeAndStrength) {
    EffectSegment grain = segment(EffectType::grain);
    grain.grainIntensity = 1;
    const graphics::Frame small = apply(grain, solid(40, 24, 0xFF808080u), 0.5);
    const graphics::Frame large = apply(grain, solid(72, 50, 0xFF808080u), 0.5);
    // The noise belongs to the pixel's place: the small frame is the large one's upper left corner.
    EXPECT_TRUE(samePixels(small, graphics::crop(large, 0, 0, 40, 24)));

    grain.grainIntensity = 0.3f;
    const graphics::Frame light = apply(grain, solid(40, 24, 0xFF808080u), 0.5);
    int lighter = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) {
            EXPECT_GE(redOf(light.pixel(x, y)), redOf(small.pixel(x, y)));
            lighter += redOf(light.pixel(x, y)) > redOf(small.pixel(x, y));
        }
    EXPECT_GT(lighter, 40 * 24 / 2);
    grain.grainIntensity = 1;
    EXPECT_TRUE(samePixels(apply(grain, solid(40, 24, 0xFF808080u), 0.5), small));
}

TEST(FrameEffectsTest, MovingAndLayeringEffects) {
    const graphics::Frame grey = solid(64, 64, 0xFF808080u);
    // Shake: a quarter cycle moves right by the intensity (and not vertically: cos(2π·0.325) is
    // small but not zero, so look only at columns).
    EffectSegment shake = segment(EffectType::shake);
    shake.shakeFrequency = 1;
    shake.shakeIntensity = 4;
    const graphics::Frame shaken = apply(shake, columns(64, 64), 0.25);
    EXPECT_EQ(alphaOf(shaken.pixel(1, 32)), 0);  // the uncovered strip on the left is transparent
    EXPECT_EQ(alphaOf(shaken.pixel(10, 32)), 255);

    // Grain darkens, never lightens, and is the same on every call.
    EffectSegment grain = segment(EffectType::grain);
    grain.grainIntensity = 1;
    const graphics::Frame a = apply(grain, grey, 0.1), b = apply(grain, grey, 0.9);
    EXPECT_TRUE(samePixels(a, b));
    int darker = 0;
    for (int x = 0; x < 64; ++x) {
        EXPECT_LE(redOf(a.pixel(x, 5)), 0x80);
        darker += redOf(a.pixel(x, 5)) < 0x70;
    }
    EXPECT_GT(darker, 10);
    grain.grainIntensity = 100;  // alpha saturates at 1: black, not wrapped
    EXPECT_EQ(apply(grain, grey, 0.5).pixel(7, 7), kBlack);

    // Chromatic aberration: red moves right, blue moves left, green stays.
    graphics::Frame line = solid(16, 1, kBlack);
    line.row(0)[8] = kWhite;
    EffectSegment split = segment(EffectType::chromaticAberration);
    split.chromaticOffset = 2;
    const graphics::Frame fringe = apply(split, line, 0.5);
    EXPECT_EQ(fringe.pixel(10, 0), 0xFFFF0000u);
    EXPECT_EQ(fringe.pixel(8, 0), 0xFF00FF00u);
    EXPECT_EQ(fringe.pixel(6, 0), 0xFF0000FFu);

    // Lens flare: brightest at its position, given from the bottom; light leak brightens.
    EffectSegment flare = segment(EffectType::lensFlare);
    flare.flarePosition = {0.25, 0.25};
    const graphics::Frame flared = apply(flare, solid(64, 64, kBlack), 0.5);
    EXPECT_GT(redOf(flared.pixel(16, 48)), 150);
    EXPECT_EQ(flared.pixel(16, 16), kBlack);
    EffectSegment leak = segment(EffectType::lightLeak);
    EXPECT_GT(redOf(apply(leak, grey, 0.5).pixel(32, 32)), 0x80);

    // Vignette darkens the corners more than the centre.
    EffectSegment vignette = segment(EffectType::vignette);
    const graphics::Frame vignetted = apply(vignette, grey, 0.5);
    EXPECT_LT(redOf(vignetted.pixel(0, 0)), redOf(vignetted.pixel(32, 32)));
}

}  // namespace
}  // namespace glimra::render
