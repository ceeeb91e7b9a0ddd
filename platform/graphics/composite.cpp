/*
 * Composites frames by decoding pixels to linear floats, combining them and encoding them back.
 * Each entry point rejects empty frames and calls makeWritable() before parallelFor() starts, so
 * the bands write into a buffer that is already private. blend() picks the blendRows() instance
 * for the mode, which clips the offset source and hands short runs to blendSegment().
 * maskToAlpha() alone stays in 8-bit codes.
 */
#include <algorithm>
#include <cmath>

#include "platform/graphics/color_space.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"

namespace glimra::graphics {

namespace {

constexpr int kRowsPerBand = 8;
// Bounds the two stack buffers of a band to 256 * 4 floats each, whatever the frame width.
constexpr int kSegmentPixels = 256;

// Scaling all four premultiplied source channels by opacity keeps them premultiplied, so no
// formula needs a division. Sums may pass 1, as 0.75 + 0.75 does in addition;
// encodePremultiplied() saturates them later.
template <BlendMode kMode>
void blendSegment(float* d, const float* s, int count, float opacity) {
    for (int x = 0; x < count; ++x) {
        float* dp = d + 4 * x;
        float sp[4];
        for (int c = 0; c < 4; ++c)
            sp[c] = s[4 * x + c] * opacity;
        const float sa = sp[3], da = dp[3];
        if constexpr (kMode == BlendMode::kSourceOver) {
            for (int c = 0; c < 4; ++c)
                dp[c] = sp[c] + dp[c] * (1.0f - sa);
        } else if constexpr (kMode == BlendMode::kAddition) {
            for (int c = 0; c < 4; ++c)
                dp[c] += sp[c];
        } else if constexpr (kMode == BlendMode::kScreen) {
            for (int c = 0; c < 4; ++c)
                dp[c] = sp[c] + dp[c] - sp[c] * dp[c];
        } else {
            // Premultiplied form of: destination <= 0.5 ? 2 s d : 1 - 2 (1 - s)(1 - d).
            for (int c = 0; c < 3; ++c) {
                // Testing 2 * cb <= da avoids dividing by a zero da. With both pixels opaque only
                // mixed remains: cs = 0.5 over cb = 0.25 gives 2 * 0.5 * 0.25 = 0.25, and over cb
                // = 0.75 gives 1 - 2 * 0.25 * 0.5 = 0.75.
                const float cs = sp[c], cb = dp[c];
                const float mixed = 2.0f * cb <= da ? 2.0f * cs * cb : sa * da - 2.0f * (da - cb) * (sa - cs);
                dp[c] = cs * (1.0f - da) + cb * (1.0f - sa) + mixed;
            }
            dp[3] = sa + da - sa * da;
        }
    }
}

template <BlendMode kMode>
void blendRows(Frame& destination, const Frame& source, float opacity, int dx, int dy) {
    // The overlap, in 64 bits so that offsets near the ends of the int range cannot overflow.
    const int x0 = std::max(0, dx);
    // A source 100 wide at dx = -30 covers x from 0 up to 70 in a wide enough frame, and sRow[0]
    // below is then source pixel 30.
    const int x1 = static_cast<int>(std::min<int64_t>(destination.width(), int64_t{dx} + source.width()));
    const int y0 = std::max(0, dy);
    const int y1 = static_cast<int>(std::min<int64_t>(destination.height(), int64_t{dy} + source.height()));
    if (x0 >= x1 || y0 >= y1)
        return;
    const bool plainOver = kMode == BlendMode::kSourceOver && opacity == 1.0f;
    parallelFor(y1 - y0, kRowsPerBand, [&](int begin, int end) {
        float d[kSegmentPixels * 4];
        float s[kSegmentPixels * 4];
        for (int y = y0 + begin; y < y0 + end; ++y) {
            uint32_t* dRow = destination.row(y);
            const uint32_t* sRow = source.row(y - dy) - dx;
            for (int x = x0; x < x1; x += kSegmentPixels) {
                const int count = std::min(kSegmentPixels, x1 - x);
                if (plainOver) {
                    // Opaque and empty source pixels need no arithmetic, and they are most of a typical layer.
                    bool allTrivial = true;
                    // Opaque pixels are copied even if the run is blended afterwards: with sa = 1
                    // the blend yields the source again. A run holding only alphas 0 and 255 skips
                    // the float round trip.
                    for (int i = 0; i < count; ++i) {
                        const uint32_t a = sRow[x + i] >> 24;
                        if (a == 255)
                            dRow[x + i] = sRow[x + i];
                        else if (a != 0)
                            allTrivial = false;
                    }
                    if (allTrivial)
                        continue;
                }
                decodePremultiplied(dRow + x, d, count);
                decodePremultiplied(sRow + x, s, count);
                blendSegment<kMode>(d, s, count, opacity);
                encodePremultiplied(d, dRow + x, count);
            }
        }
    });
}

}  // namespace

void blend(Frame& destination, const Frame& source, BlendMode mode, float opacity, int x, int y) {
    if (!destination || !source || std::isnan(opacity) || !(opacity > 0.0f))
        return;
    // An opacity above 1 becomes exactly 1 and so qualifies for plainOver.
    opacity = std::min(opacity, 1.0f);
    destination.makeWritable();
    switch (mode) {
        case BlendMode::kSourceOver:
            blendRows<BlendMode::kSourceOver>(destination, source, opacity, x, y);
            break;
        case BlendMode::kAddition:
            blendRows<BlendMode::kAddition>(destination, source, opacity, x, y);
            break;
        case BlendMode::kScreen:
            blendRows<BlendMode::kScreen>(destination, source, opacity, x, y);
            break;
        case BlendMode::kOverlay:
            blendRows<BlendMode::kOverlay>(destination, source, opacity, x, y);
            break;
    }
}

// Interpolates alpha along with colour, so this is a cross-fade and not source-over: where mask
// alpha is 51, coverage is 0.2 and an opaque destination under a transparent source drops to alpha
// 0.8. Frames of unequal size leave the destination untouched.
void blendWithMask(Frame& destination, const Frame& source, const Frame& mask) {
    if (!destination || !source || !mask)
        return;
    const int width = destination.width();
    const int height = destination.height();
    if (source.width() != width || source.height() != height || mask.width() != width || mask.height() != height)
        return;
    destination.makeWritable();
    parallelFor(height, kRowsPerBand, [&](int begin, int end) {
        float d[kSegmentPixels * 4];
        float s[kSegmentPixels * 4];
        for (int y = begin; y < end; ++y) {
            uint32_t* dRow = destination.row(y);
            const uint32_t* sRow = source.row(y);
            const uint32_t* mRow = mask.row(y);
            for (int x = 0; x < width; x += kSegmentPixels) {
                const int count = std::min(kSegmentPixels, width - x);
                decodePremultiplied(dRow + x, d, count);
                decodePremultiplied(sRow + x, s, count);
                for (int i = 0; i < count; ++i) {
                    const float coverage = static_cast<float>(mRow[x + i] >> 24) * (1.0f / 255.0f);
                    for (int c = 0; c < 4; ++c)
                        d[4 * i + c] += (s[4 * i + c] - d[4 * i + c]) * coverage;
                }
                encodePremultiplied(d, dRow + x, count);
            }
        }
    });
}

void maskToAlpha(Frame& mask) {
    if (!mask)
        return;
    mask.makeWritable();
    const int width = mask.width();
    parallelFor(mask.height(), kRowsPerBand, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            uint32_t* row = mask.row(y);
            for (int x = 0; x < width; ++x) {
                const uint32_t p = row[x];
                // Luma of straight codes times alpha is the luma of the premultiplied codes.
                const float coverage =
                    0.2126f * ((p >> 16) & 0xFF) + 0.7152f * ((p >> 8) & 0xFF) + 0.0722f * (p & 0xFF) + 0.5f;
                // The weights add up to 1, so white gives 255.5, cut to 255; opaque pure green
                // gives 182.9, cut to 182 (0xB6).
                const uint32_t a = std::min<uint32_t>(255, static_cast<uint32_t>(coverage));
                // Repeats the byte in all four channels, 0xB6 to 0xB6B6B6B6: white premultiplied
                // by the new alpha.
                row[x] = a * 0x01010101u;
            }
        }
    });
}

}  // namespace glimra::graphics
