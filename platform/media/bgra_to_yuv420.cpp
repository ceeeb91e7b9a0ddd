#include "platform/media/bgra_to_yuv420.h"

#include "platform/graphics/parallel.h"
#include "platform/graphics/wide_vectors.h"

namespace glimra::media {
namespace {

// BT.709 weights scaled to the limited range (219 steps of luma, 224 of chroma), in 16.16 fixed point.
constexpr int fixed(double value) {
    return static_cast<int>(value * 65536.0 + (value < 0 ? -0.5 : 0.5));
}
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1.0 - kKr - kKb;
constexpr double kLuma = 219.0 / 255.0, kChroma = 224.0 / 255.0;
constexpr int kYR = fixed(kKr * kLuma), kYG = fixed(kKg * kLuma), kYB = fixed(kKb * kLuma);
constexpr int kUR = fixed(-kKr / (2 * (1 - kKb)) * kChroma), kUG = fixed(-kKg / (2 * (1 - kKb)) * kChroma),
              kUB = fixed(0.5 * kChroma);
constexpr int kVR = fixed(0.5 * kChroma), kVG = fixed(-kKg / (2 * (1 - kKr)) * kChroma),
              kVB = fixed(-kKb / (2 * (1 - kKr)) * kChroma);
constexpr int kLumaOffset = (16 << 16) + (1 << 15);
// Chroma works on sums of four pixels: two more bits.
constexpr int kChromaOffset = (128 << 18) + (1 << 17);

GLIMRA_WIDE_VECTORS void lumaRow(const uint32_t* __restrict source, uint8_t* __restrict out, int width) {
    for (int x = 0; x < width; ++x) {
        const uint32_t p = source[x];
        const int b = static_cast<int>(p & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
                  r = static_cast<int>((p >> 16) & 0xFF);
        out[x] = static_cast<uint8_t>((kYR * r + kYG * g + kYB * b + kLumaOffset) >> 16);
    }
}

GLIMRA_WIDE_VECTORS void chromaRow(const uint32_t* __restrict top, const uint32_t* __restrict bottom,
                                   uint8_t* __restrict u, uint8_t* __restrict v, int pairs) {
    for (int i = 0; i < pairs; ++i) {
        const uint32_t a = top[2 * i], b = top[2 * i + 1], c = bottom[2 * i], d = bottom[2 * i + 1];
        // Blue and red side by side in 16-bit halves, green alone: four 8-bit values fit either way.
        const uint32_t redBlue = (a & 0x00FF00FFu) + (b & 0x00FF00FFu) + (c & 0x00FF00FFu) + (d & 0x00FF00FFu);
        const int green =
            static_cast<int>(((a >> 8) & 0xFF) + ((b >> 8) & 0xFF) + ((c >> 8) & 0xFF) + ((d >> 8) & 0xFF));
        const int blue = static_cast<int>(redBlue & 0xFFFF), red = static_cast<int>(redBlue >> 16);
        u[i] = static_cast<uint8_t>((kUR * red + kUG * green + kUB * blue + kChromaOffset) >> 18);
        v[i] = static_cast<uint8_t>((kVR * red + kVG * green + kVB * blue + kChromaOffset) >> 18);
    }
}

}  // namespace

void convertBgraToYuv420(const graphics::Frame& frame, int width, int height, const Yuv420Planes& planes) {
    // Bands of row pairs: a 2160p picture is 1080 pairs, enough for every core to take a share.
    constexpr int kMinRowPairsPerBand = 90;
    graphics::parallelFor(height / 2, kMinRowPairsPerBand, [&](int begin, int end) {
        for (int pair = begin; pair < end; ++pair) {
            const int y = 2 * pair;
            const uint32_t* top = frame.row(y);
            const uint32_t* bottom = frame.row(y + 1);
            lumaRow(top, planes.y + static_cast<ptrdiff_t>(y) * planes.yStride, width);
            lumaRow(bottom, planes.y + static_cast<ptrdiff_t>(y + 1) * planes.yStride, width);
            chromaRow(top, bottom, planes.u + static_cast<ptrdiff_t>(pair) * planes.uStride,
                      planes.v + static_cast<ptrdiff_t>(pair) * planes.vStride, width / 2);
        }
    });
}

}  // namespace glimra::media
