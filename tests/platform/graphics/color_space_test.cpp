#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/graphics/color_space.h"
#include "tests/platform/graphics/graphics_fixtures.h"

namespace glimra::graphics {
namespace {

using namespace fixtures;

TEST(ColorSpaceTest, TransferFunctionKnownValues) {
    EXPECT_FLOAT_EQ(srgbToLinear(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(srgbToLinear(1.0f), 1.0f);
    EXPECT_NEAR(srgbToLinear(0.5f), 0.214041f, 1e-5f);
    EXPECT_NEAR(linearToSrgb(0.18f), 0.461356f, 1e-5f);
    for (float v = 0.0f; v <= 1.0f; v += 1.0f / 1024) {
        EXPECT_NEAR(srgbToLinearFast(v), srgbToLinear(v), 1e-5f) << v;
        EXPECT_NEAR(linearToSrgbFast(v), linearToSrgb(v), 2e-5f) << v;
    }
}

// Decoding then encoding must give back every valid premultiplied pixel, or a neutral adjustment
// would drift colours.
TEST(ColorSpaceTest, EveryPremultipliedPixelRoundTrips) {
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t c = 0; c <= a; ++c) {
            const uint32_t pixel = argb(a, c, a - c, c / 2);
            float premultiplied[4], straight[4];
            uint32_t viaPremultiplied = 0, viaStraight = 0;
            decodePremultiplied(&pixel, premultiplied, 1);
            encodePremultiplied(premultiplied, &viaPremultiplied, 1);
            decodeStraight(&pixel, straight, 1);
            encodeStraight(straight, &viaStraight, 1);
            const uint32_t expected = a == 0 ? 0 : pixel;
            ASSERT_EQ(viaPremultiplied, expected) << "a=" << a << " c=" << c;
            ASSERT_EQ(viaStraight, expected) << "a=" << a << " c=" << c;
        }
    }
}

TEST(ColorSpaceTest, EncodingSaturatesAndGuardsNonFiniteValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float rgba[4];
        uint32_t straight;
    } cases[] = {
        {{2.0f, -1.0f, 0.5f, 1.0f}, argb(255, 255, 0, codeOf(0.5f))},
        {{inf, -inf, nan, 1.0f}, argb(255, 255, 0, 0)},
        {{1.0f, 1.0f, 1.0f, nan}, 0},
        {{1.0f, 1.0f, 1.0f, -inf}, 0},
        {{1.0f, 1.0f, 1.0f, inf}, argb(255, 255, 255, 255)},
        {{1.0f, 0.0f, 0.0f, 0.5f}, argb(128, 128, 0, 0)},
    };
    for (const Case& c : cases) {
        uint32_t out = 1;
        encodeStraight(c.rgba, &out, 1);
        EXPECT_EQ(out, c.straight) << std::hex << out;
    }
    // Premultiplied colour above alpha (super-white) saturates at alpha; NaN alpha is transparent.
    const float superWhite[4] = {3.0f, 0.25f, nan, 0.5f};
    uint32_t out = 0;
    encodePremultiplied(superWhite, &out, 1);
    EXPECT_EQ(out, argb(128, 128, static_cast<uint32_t>(linearToSrgb(0.5f) * 128 + 0.5f), 0));
    const float nanAlpha[4] = {0.5f, 0.5f, 0.5f, nan};
    encodePremultiplied(nanAlpha, &out, 1);
    EXPECT_EQ(out, 0u);
}

// The row conversions take wide paths eight pixels at a time where the processor has them, with
// separate short cuts for groups that are all opaque; each must give exactly what the one-pixel
// form gives, whatever mix of pixels a group holds and wherever the row starts.
TEST(ColorSpaceTest, RowConversionsMatchThePixelByPixelForm) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float belowOne = std::nextafter(1.0f, 0.0f);
    // Every alpha code's own value and the values around the places where rounding or a short cut
    // changes: half a code, the last half code below 1, 1 itself and what is out of range.
    std::vector<float> alphas = {0.0f,
                                 -0.0f,
                                 1e-30f,
                                 0.5f / 255,
                                 std::nextafter(0.5f / 255, 0.0f),
                                 1.0f,
                                 belowOne,
                                 254.5f / 255,
                                 std::nextafter(254.5f / 255, 0.0f),
                                 1.5f,
                                 inf,
                                 -inf,
                                 nan,
                                 -0.25f};
    for (int code = 0; code < 256; ++code)
        alphas.push_back(static_cast<float>(code) / 255);
    // Colour as a multiple of alpha: zero, inside, at and above alpha (invalid premultiplication),
    // negative and non-finite.
    const float colours[] = {0.0f, 0.001f, 0.18f, 0.5f, 0.999f, 1.0f, 1.0001f, 3.0f, -0.2f, nan, inf, -inf};
    std::vector<float> rgba;
    for (float a : alphas)
        for (float r : colours)
            for (float g : {0.0f, 0.5f, 1.0f, nan})
                for (float b : {0.04f, 0.77f, -1.0f, 2.0f})
                    rgba.insert(rgba.end(), {r * a, g * a, b * a, a});
    // Long stretches of opaque pixels too, with an odd pixel among them now and then, and flat runs
    // of one pixel (opaque, translucent or clear) whose groups repeat the one before.
    for (int i = 0; i < 4000; ++i) {
        const float v = static_cast<float>(i) / 3999;
        const int run = i / 50 * 50;  // the first pixel of its run of 50
        const float flat = static_cast<float>(run) / 3999;
        if (i / 50 % 3 == 1)
            rgba.insert(rgba.end(),
                        {flat, 0.5f * flat, 0.25f, run % 200 == 50 ? 0.5f : (run % 200 == 150 ? 0.0f : 1.0f)});
        else
            rgba.insert(rgba.end(), {v, 1.0f - v, v * v, i % 29 == 0 ? 0.5f : (i % 31 == 0 ? belowOne : 1.0f)});
    }
    const int count = static_cast<int>(rgba.size() / 4);

    std::vector<uint32_t> pixels;
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t c = 0; c < 256; ++c) {
            pixels.push_back(argb(a, c, 255 - c, (c * 7) & 0xFF));
            pixels.push_back(argb((a * 37 + c) & 0xFF, c, c, 255 - c));  // alphas mixed within a group
            pixels.push_back(argb(255, c, (c + a) & 0xFF, a));
        }
    // Flat runs, each a new colour at a new alpha, between a few other pixels.
    for (uint32_t a = 0; a < 256; ++a) {
        pixels.insert(pixels.end(), 24, argb(a, a / 2, a / 3, a / 4));
        for (uint32_t i = 0; i < 5; ++i)
            pixels.push_back(argb(255, a, i, a ^ i));
    }
    const int pixelCount = static_cast<int>(pixels.size());

    using Encode = void (*)(const float*, uint32_t*, int);
    using Decode = void (*)(const uint32_t*, float*, int);
    const struct {
        const char* name;
        Encode wide, scalar;
    } encoders[] = {{"encodePremultiplied", encodePremultiplied, detail::encodePremultipliedScalar},
                    {"encodeStraight", encodeStraight, detail::encodeStraightScalar}};
    const struct {
        const char* name;
        Decode wide, scalar;
    } decoders[] = {{"decodePremultiplied", decodePremultiplied, detail::decodePremultipliedScalar},
                    {"decodeStraight", decodeStraight, detail::decodeStraightScalar}};
    for (const int start : {0, 3}) {
        for (const auto& e : encoders) {
            SCOPED_TRACE(e.name);
            std::vector<uint32_t> wide(count, 1), expected(count, 2);
            e.wide(rgba.data() + 4 * start, wide.data(), count - start);
            e.scalar(rgba.data() + 4 * start, expected.data(), count - start);
            for (int i = 0; i < count - start; ++i) {
                const float* p = rgba.data() + 4 * (start + i);
                ASSERT_EQ(wide[i], expected[i])
                    << std::hex << "pixel " << start + i << ": " << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
            }
        }
        for (const auto& d : decoders) {
            SCOPED_TRACE(d.name);
            std::vector<float> wide(4 * pixelCount, 1), expected(4 * pixelCount, 2);
            d.wide(pixels.data() + start, wide.data(), pixelCount - start);
            d.scalar(pixels.data() + start, expected.data(), pixelCount - start);
            for (int i = 0; i < pixelCount - start; ++i)
                ASSERT_EQ(std::memcmp(&wide[4 * i], &expected[4 * i], 4 * sizeof(float)), 0)
                    << std::hex << "pixel " << pixels[start + i] << std::dec << ": " << wide[4 * i] << " "
                    << wide[4 * i + 1] << " " << wide[4 * i + 2] << " " << wide[4 * i + 3] << " against "
                    << expected[4 * i] << " " << expected[4 * i + 1] << " " << expected[4 * i + 2] << " "
                    << expected[4 * i + 3];
        }
    }
}

}  // namespace
}  // namespace glimra::graphics
