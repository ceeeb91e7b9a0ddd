/*
 * Checks convertBgraToYuv420 against BT.709 limited-range values. One test compares flat colours
 * with a table of whole numbers, the other recomputes luma and chroma in floating point for a
 * gradient. Both convert a graphics::Frame into a Picture, which owns the three output planes and
 * is filled with 0xAA beforehand, so a byte the conversion did not write can be told from one it
 * did.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media/bgra_to_yuv420.h"

namespace glimra::media {
namespace {

// Planes with padded rows, so a conversion that ignores the strides shows.
struct Picture {
    // Must stay declared before the planes: members are initialised in declaration order, and the
    // plane sizes call stride() and chromaStride(), which read width.
    int width, height;
    std::vector<uint8_t> y, u, v;
    Picture(int w, int h)
        : width(w),
          height(h),
          y(static_cast<size_t>(stride()) * h, 0xAA),
          u(static_cast<size_t>(chromaStride()) * h / 2, 0xAA),
          v(static_cast<size_t>(chromaStride()) * h / 2, 0xAA) {}
    int stride() const { return width + 32; }
    int chromaStride() const { return width / 2 + 16; }
    // The pointers lead into this Picture's own vectors, so it has to outlive the conversion that
    // writes through them.
    Yuv420Planes planes() { return {y.data(), u.data(), v.data(), stride(), chromaStride(), chromaStride()}; }
    int lumaAt(int x, int row) const { return y[static_cast<size_t>(row) * stride() + x]; }
    int uAt(int x, int row) const { return u[static_cast<size_t>(row) * chromaStride() + x]; }
    int vAt(int x, int row) const { return v[static_cast<size_t>(row) * chromaStride() + x]; }
};

TEST(BgraToYuv420Test, ColoursTakeTheirLimitedRangeValues) {
    struct Case {
        const char* name;
        uint32_t pixel;
        int y, u, v;
    };
    // Pixels are 0xAARRGGBB words. Red, for example, gives Y = 16 + 0.2126 * 219 = 62.6, stored as
    // 63, and its V reaches the upper chroma limit, 128 + 112 = 240.
    const Case cases[] = {
        {"black", 0xFF000000u, 16, 128, 128},
        {"white", 0xFFFFFFFFu, 235, 128, 128},
        {"red", 0xFFFF0000u, 63, 102, 240},
        {"green", 0xFF00FF00u, 173, 42, 26},
        {"blue", 0xFF0000FFu, 32, 240, 118},
        {"mid grey", 0xFF808080u, 126, 128, 128},
        // Premultiplied half-transparent white shows as grey over black.
        {"half-transparent white", 0x80808080u, 126, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graphics::Frame frame = graphics::Frame::allocate(4, 2);
        frame.fill(c.pixel);
        Picture picture(4, 2);
        convertBgraToYuv420(frame, 4, 2, picture.planes());
        EXPECT_EQ(picture.lumaAt(0, 0), c.y);
        // The last pixel of the last row; with the chroma sample at x = 1 below, the far end of
        // each plane's rows is covered too.
        EXPECT_EQ(picture.lumaAt(3, 1), c.y);
        EXPECT_EQ(picture.uAt(1, 0), c.u);
        EXPECT_EQ(picture.vAt(1, 0), c.v);
    }
}

TEST(BgraToYuv420Test, EveryPixelOfAWidePictureIsConvertedWithinItsSize) {
    // An odd number of chroma samples per row and a size past any vector width, cut from a larger frame.
    const int width = 74, height = 6;
    graphics::Frame frame = graphics::Frame::allocate(width + 1, height + 1);
    // Within this size no channel wraps: red ends at 74 * 3 = 222, green at 6 * 40 = 240 and blue
    // falls to 181. Alpha is opaque, so premultiplication does not enter the expected values.
    for (int row = 0; row < height + 1; ++row)
        for (int x = 0; x < width + 1; ++x)
            frame.row(row)[x] = 0xFF000000u | uint32_t(x * 3 % 256) << 16 | uint32_t(row * 40) << 8 | uint32_t(255 - x);
    Picture picture(width, height);
    convertBgraToYuv420(frame, width, height, picture.planes());

    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = frame.pixel(x, row);
            const double luma =
                16 + (0.2126 * (p >> 16 & 0xFF) + 0.7152 * (p >> 8 & 0xFF) + 0.0722 * (p & 0xFF)) * 219.0 / 255.0;
            // Rounding to the nearest integer is off by at most 0.5; the remaining 0.01 leaves
            // room for the converter's arithmetic.
            ASSERT_NEAR(picture.lumaAt(x, row), luma, 0.51) << x << ", " << row;
        }
        // The padding after each row stays untouched.
        EXPECT_EQ(picture.lumaAt(width, row), 0xAA);
    }
    // A chroma sample is its 2x2 block's mean: blue varies along the row, green down the column.
    for (int row = 0; row < height / 2; ++row) {
        for (int x = 0; x < width / 2; ++x) {
            double r = 0, g = 0, b = 0;
            for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
                const uint32_t p = frame.pixel(2 * x + dx, 2 * row + dy);
                r += (p >> 16 & 0xFF) / 4.0, g += (p >> 8 & 0xFF) / 4.0, b += (p & 0xFF) / 4.0;
            }
            const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            // The divisors are 2 * (1 - 0.0722) for blue and 2 * (1 - 0.2126) for red, which bring
            // each difference to within half of 255 either way before it is scaled to 224 steps
            // around 128.
            ASSERT_NEAR(picture.uAt(x, row), 128 + (b - luma) / 1.8556 * 224.0 / 255.0, 0.51) << x << ", " << row;
            ASSERT_NEAR(picture.vAt(x, row), 128 + (r - luma) / 1.5748 * 224.0 / 255.0, 0.51) << x << ", " << row;
        }
        EXPECT_EQ(picture.uAt(width / 2, row), 0xAA);
    }
}

}  // namespace
}  // namespace glimra::media
