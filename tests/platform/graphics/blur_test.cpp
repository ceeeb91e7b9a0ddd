#include <cmath>

#include <gtest/gtest.h>

#include "platform/graphics/image_ops.h"
#include "tests/platform/graphics/graphics_fixtures.h"

namespace glimra::graphics {
namespace {

using namespace fixtures;

// A transparent image with one opaque white pixel at (cx, cy).
FloatImage impulse(int width, int height, int cx, int cy) {
    FloatImage image(width, height);
    float* p = image.row(cy) + 4 * cx;
    p[0] = p[1] = p[2] = p[3] = 1.0f;
    return image;
}

struct Moments {
    double total = 0, meanX = 0, meanY = 0, varianceX = 0, varianceY = 0;
};

Moments moments(const FloatImage& image, int channel) {
    Moments m;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double v = image.pixel(x, y)[channel];
            m.total += v;
            m.meanX += v * x;
            m.meanY += v * y;
        }
    m.meanX /= m.total;
    m.meanY /= m.total;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double v = image.pixel(x, y)[channel];
            m.varianceX += v * (x - m.meanX) * (x - m.meanX);
            m.varianceY += v * (y - m.meanY) * (y - m.meanY);
        }
    m.varianceX /= m.total;
    m.varianceY /= m.total;
    return m;
}

// The spread of a blurred point must match sigma on both axes, whichever kernel the sigma picks,
// and no light may be lost or gained.
TEST(GaussianBlurTest, PointSpreadHasTheRequestedSigmaAndKeepsEnergy) {
    for (float sigma : {0.8f, 2.0f, 4.0f, 4.5f, 9.0f, 25.0f}) {
        const int size = static_cast<int>(sigma * 12) + 9;
        FloatImage image = impulse(size, size + 2, size / 2, size / 2 + 1);
        gaussianBlur(image, sigma, EdgeMode::kTransparent);
        for (int channel : {0, 3}) {
            const Moments m = moments(image, channel);
            EXPECT_NEAR(m.total, 1.0, 1e-3) << sigma;
            EXPECT_NEAR(m.meanX, size / 2, 1e-3) << sigma;
            EXPECT_NEAR(m.meanY, size / 2 + 1, 1e-3) << sigma;
            EXPECT_NEAR(std::sqrt(m.varianceX), sigma, 0.03 * sigma + 0.02) << sigma;
            EXPECT_NEAR(std::sqrt(m.varianceY), sigma, 0.03 * sigma + 0.02) << sigma;
        }
    }
}

// The taps handed to callers are the filter the blur itself runs: a blurred point is their outer
// product, for the sampled kernel and for the three boxes alike.
TEST(GaussianBlurTest, TapsAreTheFilterTheBlurRuns) {
    for (float sigma : {1.1f, 4.0f, 7.7f}) {
        const std::vector<float> taps = gaussianBlurTaps(sigma);
        ASSERT_EQ(taps.size() % 2, 1u) << sigma;
        const int radius = static_cast<int>(taps.size() / 2);
        const int size = 2 * radius + 5;
        FloatImage image = impulse(size, size, size / 2, size / 2);
        gaussianBlur(image, sigma, EdgeMode::kTransparent);
        double total = 0;
        for (int t = 0; t <= 2 * radius; ++t) {
            total += taps[t];
            EXPECT_FLOAT_EQ(taps[t], taps[2 * radius - t]) << sigma;
            for (int u : {radius, t})
                EXPECT_NEAR(image.pixel(size / 2 - radius + t, size / 2 - radius + u)[0], taps[t] * taps[u], 1e-6)
                    << sigma;
        }
        EXPECT_NEAR(total, 1.0, 1e-5) << sigma;
    }
    EXPECT_TRUE(gaussianBlurTaps(0.0f).empty());
    EXPECT_TRUE(gaussianBlurTaps(NAN).empty());
    EXPECT_TRUE(gaussianBlurTaps(12.0f).empty());  // blurs on a coarser grid
}

TEST(GaussianBlurTest, FlatFieldsStayFlatWithClampedEdges) {
    for (float sigma : {1.5f, 30.0f, 100.0f}) {
        for (uint32_t pixel : {argb(255, 200, 40, 90), argb(100, 60, 0, 99)}) {
            const Frame flat = solid(37, 23, pixel);  // smaller than the blur itself at large sigmas
            Frame frame = flat.clone();
            gaussianBlur(frame, sigma, EdgeMode::kClamp);
            EXPECT_EQ(maxDifference(frame, flat), 0) << sigma;
        }
    }
}

TEST(GaussianBlurTest, TransparentEdgesFadeTheBorder) {
    // Small and large sigmas take different paths; both must treat the outside as transparent.
    for (float sigma : {3.0f, 30.0f}) {
        const int size = static_cast<int>(sigma * 14);
        Frame frame = solid(size, size, argb(255, 255, 255, 255));
        gaussianBlur(frame, sigma, EdgeMode::kTransparent);
        // At an edge half the kernel sees transparency, at a corner three quarters.
        const double edge = 0.5 * (1 + std::erf(0.5 / (sigma * std::sqrt(2.0))));
        EXPECT_NEAR(alphaOf(frame.pixel(0, size / 2)), 255 * edge, 2) << sigma;
        EXPECT_NEAR(alphaOf(frame.pixel(0, 0)), 255 * edge * edge, 2) << sigma;
        EXPECT_EQ(frame.pixel(size / 2, size / 2), argb(255, 255, 255, 255)) << sigma;
        // Colour stays white where it fades: blurring premultiplied light does not darken edges.
        EXPECT_EQ(redOf(frame.pixel(0, 0)), alphaOf(frame.pixel(0, 0))) << sigma;
        EXPECT_TRUE(isValidPremultiplied(frame)) << sigma;
    }
}

TEST(GaussianBlurTest, BlursInLinearLight) {
    // Black and white stripes one pixel wide average to half the light, not half the code.
    Frame frame = Frame::allocate(64, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
            frame.row(y)[x] = x % 2 ? argb(255, 255, 255, 255) : argb(255, 0, 0, 0);
    gaussianBlur(frame, 6.0f, EdgeMode::kClamp);
    EXPECT_NEAR(redOf(frame.pixel(32, 4)), codeOf(0.5f), 1);
}

// Opaque blocks of many colours with hard edges, a partly transparent band and a clear corner:
// blurred, they cover much of the tone range and alphas just below and at full.
Frame patchwork(int width, int height) {
    Frame frame = Frame::allocate(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t block = static_cast<uint32_t>((x / 13) * 7 + (y / 11) * 31);
            uint32_t a = 255;
            if (y > height * 2 / 3)
                a = static_cast<uint32_t>(x * 255 / width);
            if (x < width / 8 && y < height / 6)
                a = 0;
            const uint32_t r = (block * 37) % 256, g = (block * 91 + x) % 256, b = (block * 53 + y) % 256;
            frame.row(y)[x] = argb(a, r * a / 255, g * a / 255, b * a / 255);
        }
    return frame;
}

// The 8-bit blur reads and writes pixels exactly as the float images do: blurring a frame gives
// the bytes of blurring its float image and writing that out, on every path and edge mode.
TEST(GaussianBlurTest, FramesBlurToTheBytesOfTheFloatBlur) {
    const Frame original = patchwork(173, 97);
    for (float sigma : {2.0f, 7.0f, 20.0f, 37.0f})
        for (EdgeMode edges : {EdgeMode::kClamp, EdgeMode::kTransparent}) {
            Frame frame = original.clone();
            gaussianBlur(frame, sigma, edges);
            FloatImage image = FloatImage::fromFrame(original);
            gaussianBlur(image, sigma, edges);
            EXPECT_EQ(maxDifference(frame, image.toFrame()), 0) << sigma << " " << static_cast<int>(edges);
        }
}

TEST(GaussianBlurTest, IgnoresUnusableSigmas) {
    const Frame original = ramp();
    for (float sigma : {0.0f, -3.0f, std::nanf("")}) {
        Frame frame = original.clone();
        gaussianBlur(frame, sigma);
        EXPECT_EQ(maxDifference(frame, original), 0);
    }
    Frame huge = original.clone();
    gaussianBlur(huge, INFINITY);  // clamped, not a runaway allocation
    EXPECT_TRUE(isValidPremultiplied(huge));
}

TEST(SharpenTest, UnsharpMaskOvershootsAtEdgesOnly) {
    Frame frame = Frame::allocate(40, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 40; ++x)
            frame.row(y)[x] = x < 20 ? argb(255, 60, 60, 60) : argb(255, 180, 180, 180);
    const Frame original = frame.clone();
    unsharpMask(frame, 2.0f, 1.0f);
    EXPECT_LT(redOf(frame.pixel(19, 2)), 60);
    EXPECT_GT(redOf(frame.pixel(20, 2)), 180);
    EXPECT_EQ(frame.pixel(2, 2), original.pixel(2, 2));
    EXPECT_EQ(frame.pixel(37, 2), original.pixel(37, 2));
    Frame untouched = original.clone();
    unsharpMask(untouched, 2.0f, 0.0f);
    EXPECT_EQ(maxDifference(untouched, original), 0);
}

TEST(SharpenTest, LuminanceSharpeningAddsNoColour) {
    // A red-to-green edge of equal luminance has no luminance detail: nothing may change.
    Frame isoluminant = Frame::allocate(20, 2);
    const int redCode = codeOf(0.5f), greenCode = codeOf(0.5f * 0.2126f / 0.7152f);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 20; ++x)
            isoluminant.row(y)[x] = x < 10 ? argb(255, redCode, 0, 0) : argb(255, 0, greenCode, 0);
    const Frame before = isoluminant.clone();
    sharpenLuminance(isoluminant, 1.5f, 2.0f);
    EXPECT_LE(maxDifference(isoluminant, before), 1);
    // A grey edge sharpens and stays grey.
    Frame grey = Frame::allocate(20, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 20; ++x)
            grey.row(y)[x] = x < 10 ? argb(255, 70, 70, 70) : argb(255, 160, 160, 160);
    sharpenLuminance(grey, 1.5f, 1.0f);
    const uint32_t dark = grey.pixel(9, 0), bright = grey.pixel(10, 0);
    EXPECT_LT(redOf(dark), 70);
    EXPECT_GT(redOf(bright), 160);
    EXPECT_EQ(redOf(bright), blueOf(bright));
    EXPECT_EQ(redOf(dark), greenOf(dark));
}

TEST(BloomTest, OnlyLightAboveTheThresholdGlows) {
    Frame frame = solid(41, 41, argb(255, 100, 100, 100));
    frame.row(20)[20] = argb(255, 255, 255, 255);
    const Frame before = frame.clone();
    applyBloom(frame, {0.8f, 3.0f, 0.0f});
    EXPECT_EQ(maxDifference(frame, before), 0);
    applyBloom(frame, {0.8f, 3.0f, 4.0f});
    EXPECT_GT(redOf(frame.pixel(22, 20)), 100);
    EXPECT_EQ(frame.pixel(2, 2), before.pixel(2, 2));
    // Glow spreads into transparent surroundings.
    Frame spark = Frame::allocate(21, 21);
    spark.row(10)[10] = argb(255, 255, 255, 255);
    applyBloom(spark, {0.5f, 2.0f, 8.0f});
    EXPECT_GT(alphaOf(spark.pixel(12, 10)), 0);
    EXPECT_TRUE(isValidPremultiplied(spark));
}

}  // namespace
}  // namespace glimra::graphics
