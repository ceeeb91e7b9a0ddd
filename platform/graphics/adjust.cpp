/*
 * Changes a frame's colours in place. The plain colour adjustments each build a ColorPipeline with
 * a single step and apply it at once. The vignette and the noise depend on where a pixel lies, so
 * they compute their own values from its absolute column and row; splitting a row into segments
 * therefore leaves no seams. Vignette and added noise change float pixels segment by segment,
 * while fillNoise overwrites the packed pixels directly in parallel bands of rows.
 */
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/graphics/color_space.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"
#include "platform/graphics/straight_segments.h"

namespace glimra::graphics {

using detail::forEachStraightSegment;

namespace {

constexpr int kRowsPerBand = 8;

}  // namespace

void applyColorMatrix(Frame& frame, const ColorMatrix& matrix) {
    ColorPipeline().matrix(matrix).apply(frame);
}
void adjustExposure(Frame& frame, float ev) {
    ColorPipeline().exposure(ev).apply(frame);
}
void adjustBrightnessContrastSaturation(Frame& frame, float brightness, float contrast, float saturation) {
    ColorPipeline().brightnessContrastSaturation(brightness, contrast, saturation).apply(frame);
}
void adjustTemperatureTint(Frame& frame, float temperature, float tint) {
    ColorPipeline().temperatureTint(temperature, tint).apply(frame);
}
void adjustHighlightsShadows(Frame& frame, float highlights, float shadows) {
    ColorPipeline().highlightsShadows(highlights, shadows).apply(frame);
}
void adjustVibrance(Frame& frame, float amount) {
    ColorPipeline().vibrance(amount).apply(frame);
}
void adjustGamma(Frame& frame, float gamma) {
    ColorPipeline().gamma(gamma).apply(frame);
}
void applyToneCurves(Frame& frame, const ToneCurves& curves) {
    ColorPipeline().toneCurves(curves).apply(frame);
}
void applyColorCube(Frame& frame, const ColorCube& cube, float strength) {
    ColorPipeline().colorCube(cube, strength).apply(frame);
}
void clampColor(Frame& frame, float low, float high) {
    // The infinite bounds leave the fourth channel, alpha, unlimited.
    ColorPipeline().clamp({low, low, low, -INFINITY}, {high, high, high, INFINITY}).apply(frame);
}

namespace {

struct VignetteShape {
    float intensity, radius, softness;

    // NaN or zero intensity leaves the picture alone.
    static std::optional<VignetteShape> of(float intensity, float radius, float softness) {
        if (std::isnan(intensity) || intensity == 0.0f)
            return std::nullopt;
        // Softness is a divisor in factors, so it is kept at 1e-3 or more. An infinite intensity
        // ends up as 1 or -1, while a radius or softness that is not finite falls back to 0.5.
        return VignetteShape{std::clamp(intensity, -1.0f, 1.0f), std::isfinite(radius) ? std::max(0.0f, radius) : 0.5f,
                             std::isfinite(softness) ? std::max(1e-3f, softness) : 0.5f};
    }

    // Writes count factors for row y, starting at column x0. Distance is scaled by half the width
    // and half the height, so it is 0 at the centre, 1 at the corners and about 0.71 at the middle
    // of an edge, whatever the aspect ratio.
    void factors(int width, int height, int y, int x0, int count, float* out) const {
        const float cx = 0.5f * static_cast<float>(width);
        const float cy = 0.5f * static_cast<float>(height);
        const float dy = (static_cast<float>(y) + 0.5f - cy) / cy;
        // Inside the radius every factor is 1: the columns safely inside it (a pixel's margin) skip the
        // arithmetic.
        int insideBegin = 0, insideEnd = 0;
        // Solves distance <= radius for dx squared. On the middle row of a picture 100 wide with
        // radius 0.5, reach is 0.5 and half is about 34.4, so columns 16 to 82 skip the
        // arithmetic. When reach is not positive the inside span stays empty and the second
        // compute call covers the whole segment.
        const float reach = 2.0f * radius * radius - dy * dy;
        if (reach > 0.0f) {
            const float half = std::sqrt(reach) * cx - 1.0f;
            if (half > 0.0f) {
                insideBegin = std::clamp(static_cast<int>(std::ceil(cx - half)), x0, x0 + count) - x0;
                // A narrow span can end before it begins, for example 50 and 49 when cx is 50 and
                // half is 0.2; the outer max makes it empty, so that no column is skipped or done
                // twice.
                insideEnd =
                    std::max(insideBegin, std::clamp(static_cast<int>(std::floor(cx + half)) - 1, x0, x0 + count) - x0);
            }
        }
        std::fill(out + insideBegin, out + insideEnd, 1.0f);
        const auto compute = [&](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                const float dx = (static_cast<float>(x0 + i) + 0.5f - cx) / cx;
                const float distance = std::sqrt(0.5f * (dx * dx + dy * dy));
                float t = (distance - radius) / softness;
                t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
                // A smooth step: t = 0.25 gives about 0.16 and t = 0.5 gives 0.5. A negative
                // intensity brightens instead, up to a factor of 2 at -1.
                const float factor = 1.0f - intensity * (t * t * (3.0f - 2.0f * t));
                out[i] = factor > 0.0f ? factor : 0.0f;
            }
        };
        compute(0, insideBegin);
        compute(insideEnd, count);
    }
};

}  // namespace

void applyVignette(Frame& frame, float intensity, float radius, float softness) {
    const std::optional<VignetteShape> shape = VignetteShape::of(intensity, radius, softness);
    if (!frame || !shape)
        return;
    forEachStraightSegment(frame, [&](int x0, int y, float* px, int count) {
        // One factor per pixel of the segment, so a segment must not be longer than
        // kStraightSegmentPixels. Alpha is not multiplied.
        float factors[detail::kStraightSegmentPixels];
        shape->factors(frame.width(), frame.height(), y, x0, count, factors);
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                px[4 * i + c] *= factors[i];
    });
}

// Gives one whole row of the factors that applyVignette multiplies by; the caller's array must
// have room for width floats. An intensity without effect gives ones, so the caller can multiply
// regardless.
void vignetteFactors(int width, int height, int y, float intensity, float radius, float softness, float* factors) {
    const std::optional<VignetteShape> shape = VignetteShape::of(intensity, radius, softness);
    if (!shape) {
        std::fill(factors, factors + std::max(width, 0), 1.0f);
        return;
    }
    shape->factors(width, height, y, 0, width, factors);
}

void fillNoise(Frame& frame, uint32_t seed, bool monochrome) {
    if (!frame)
        return;
    // Done once before the bands start, so that the workers do not each have to.
    frame.makeWritable();
    const int width = frame.width();
    parallelFor(frame.height(), kRowsPerBand, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            uint32_t* row = frame.row(y);
            for (int x = 0; x < width; ++x) {
                const uint32_t h = hashPosition(x, y, seed);
                // Multiplying by 0x010101 copies one byte into three channels: 0x80 becomes
                // 0x808080. Otherwise the low 24 bits of the hash fill the three channels
                // independently. Alpha is opaque in both cases.
                row[x] = monochrome ? 0xFF000000u | (h >> 24) * 0x010101u : 0xFF000000u | (h & 0xFFFFFFu);
            }
        }
    });
}

void addNoise(Frame& frame, float amount, uint32_t seed, bool monochrome) {
    if (std::isnan(amount) || amount == 0.0f)
        return;
    amount = std::clamp(amount, -4.0f, 4.0f);
    forEachStraightSegment(frame, [&](int x0, int y, float* px, int count) {
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < 3; ++c) {
                // With one seed for the three channels a pixel gets the same offset in each, which
                // makes grey noise. Otherwise each channel has its own seed; the unsigned sum may
                // wrap around harmlessly.
                const uint32_t channelSeed = monochrome ? seed : seed + 0x632be5abu * static_cast<uint32_t>(c);
                px[4 * i + c] += amount * (hashNoise(x0 + i, y, channelSeed) - 0.5f);
            }
        }
    });
}

}  // namespace glimra::graphics
