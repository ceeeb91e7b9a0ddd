#pragma once

// Pixel operations on premultiplied BGRA frames.
//
// Working space: every operation computes in float, linear light (sRGB primaries), with alpha kept
// premultiplied for spatial work (blur, resampling, blending) and straight for per-pixel colour
// work. Frames are decoded from and encoded back to 8-bit sRGB codes at the edges of each call;
// FloatImage keeps the working space between calls. Inputs authored as encoded values - tone curve
// points, colour cube data, colours given as Color, mask grey levels - are converted at the
// boundary. Every 8-bit result saturates, and NaN or infinite intermediate values never turn into
// out-of-range codes.
//
// Operations run across cores by bands of rows (see parallel.h). Functions that take a Frame& work
// in place and call makeWritable() first; null frames are ignored.

#include <cstdint>
#include <vector>

#include "platform/graphics/color_pipeline.h"
#include "platform/graphics/frame.h"
#include "platform/graphics/pixel_types.h"

namespace glimra::graphics {

// --- Per-pixel colour -----------------------------------------------------------------------------
// Each is a one-stage ColorPipeline; chain several through ColorPipeline to pay for one pass.

void applyColorMatrix(Frame& frame, const ColorMatrix& matrix);
void adjustExposure(Frame& frame, float ev);
void adjustBrightnessContrastSaturation(Frame& frame, float brightness, float contrast, float saturation);
void adjustTemperatureTint(Frame& frame, float temperature, float tint);
void adjustHighlightsShadows(Frame& frame, float highlights, float shadows);
void adjustVibrance(Frame& frame, float amount);
void adjustGamma(Frame& frame, float gamma);
void applyToneCurves(Frame& frame, const ToneCurves& curves);
void applyColorCube(Frame& frame, const ColorCube& cube, float strength = 1.0f);
// Clamps straight linear colour channels to [low, high] (alpha untouched).
void clampColor(Frame& frame, float low, float high);

// Darkens (intensity > 0) or brightens (< 0) towards the edges. distance is measured from the
// centre, 1 at the corners; the effect starts at radius and is full at radius + softness.
// intensity in [-1, 1], 0 neutral.
void applyVignette(Frame& frame, float intensity, float radius = 0.5f, float softness = 0.5f);
// The factors applyVignette multiplies the colour of row y of a width x height frame by, one per
// pixel, for callers that darken rows of their own the same way.
void vignetteFactors(int width, int height, int y, float intensity, float radius, float softness, float* factors);

// --- Spatial filters ------------------------------------------------------------------------------

// Gaussian blur with standard deviation sigma in pixels (clamped to 1000; 0 or NaN does nothing).
// Sigmas up to 4 use a sampled kernel, larger ones three box passes, and from 12 on the passes run
// on a grid coarsened by sigma / 6, so the cost stops growing with sigma. Total light and its
// centre are preserved with kTransparent, except what spreads past the edges.
void gaussianBlur(Frame& frame, float sigma, EdgeMode edges = EdgeMode::kClamp);
void gaussianBlur(FloatImage& image, float sigma, EdgeMode edges = EdgeMode::kClamp);

// The taps (2 * radius + 1 of them, summing to 1) of the one-dimensional filter gaussianBlur runs
// along each axis for this sigma, for callers that blur rows of their own the same way. Empty for
// unusable sigmas and from 12 on, where the blur works on a coarser grid.
std::vector<float> gaussianBlurTaps(float sigma);

// image + amount * (image - blur(image, sigma)); amount 0 is neutral.
void unsharpMask(Frame& frame, float sigma, float amount);
// The same on luminance only: the detail is added equally to red, green and blue, so sharpening
// leaves no colour fringes. amount 0 is neutral.
void sharpenLuminance(Frame& frame, float sigma, float amount);

struct BloomParams {
    float threshold = 0.8f;  // linear light above which pixels glow
    float sigma = 20.0f;     // spread of the glow in pixels
    float intensity = 0.0f;  // 0 is neutral
};
// Adds a blurred copy of the light above the threshold (glow reaches into transparent areas).
void applyBloom(Frame& frame, const BloomParams& params);

// --- Compositing ----------------------------------------------------------------------------------

enum class BlendMode {
    kSourceOver,  // source on top of destination
    kAddition,    // sum of light, saturating
    kScreen,      // 1 - (1 - s)(1 - d) per channel
    kOverlay,     // multiply or screen depending on the destination, pivot at 0.5
};

// Composites source onto destination with its top-left corner at (x, y); only the overlap changes.
// opacity in [0, 1] scales the source.
void blend(Frame& destination, const Frame& source, BlendMode mode, float opacity = 1.0f, int x = 0, int y = 0);
// destination = mix(destination, source, coverage), the coverage taken from the mask's alpha; all
// three frames share a size (otherwise nothing happens).
void blendWithMask(Frame& destination, const Frame& source, const Frame& mask);
// Turns a grey mask into coverage: the result is white with alpha = the mask's Rec. 709 luma on
// encoded values (code 128 gives half coverage) times the mask's own alpha.
void maskToAlpha(Frame& mask);

// --- Geometry ---------------------------------------------------------------------------------------

// Maps source coordinates to destination coordinates: x' = a x + c y + tx, y' = b x + d y + ty.
// Pixel (i, j) covers [i, i + 1) x [j, j + 1).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
    static AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians);
    // this after other: first other, then this.
    AffineTransform operator*(const AffineTransform& other) const;
};

// A width x height frame whose pixel (i, j) copies source pixel (x + i, y + j); transparent where
// that lies outside the source. Null for a non-positive size.
Frame crop(const Frame& source, int x, int y, int width, int height);
// A width x height frame showing the source through the transform, resampled bilinearly in linear
// light. A transform that cannot be inverted gives a transparent frame.
Frame transform(const Frame& source, const AffineTransform& sourceToDestination, int width, int height,
                EdgeMode edges = EdgeMode::kTransparent);
// Moves the content by (dx, dy) in a frame of the same size; whole pixels move exactly.
Frame translate(const Frame& source, double dx, double dy, EdgeMode edges = EdgeMode::kTransparent);
// Stretches the whole frame to width x height.
Frame scale(const Frame& source, int width, int height);

// --- Generators -------------------------------------------------------------------------------------

struct ColorStop {
    float position = 0.0f;  // in [0, 1]
    Color color;
};
// Colours between stops are interpolated in linear light, premultiplied; before the first and after
// the last stop the end colours continue.
struct LinearGradient {
    PointF start;
    PointF end;
    std::vector<ColorStop> stops;
};
struct RadialGradient {
    PointF center;
    double radius = 0.0;
    std::vector<ColorStop> stops;
};

void fillColor(Frame& frame, Color color);
void fillGradient(Frame& frame, const LinearGradient& gradient);
void fillGradient(Frame& frame, const RadialGradient& gradient);

// The 32-bit hash of a position and a seed behind the noise below; inline for loops over many
// pixels.
inline uint32_t hashPosition(int x, int y, uint32_t seed) {
    const auto mix = [](uint32_t h) {
        h ^= h >> 16;
        h *= 0x7feb352du;
        h ^= h >> 15;
        h *= 0x846ca68bu;
        h ^= h >> 16;
        return h;
    };
    return mix(static_cast<uint32_t>(x) ^ mix(static_cast<uint32_t>(y) ^ mix(seed ^ 0x9e3779b9u)));
}

// Value noise from a hash of (x, y, seed) in [0, 1): the same pixel always gets the same value,
// whatever the thread count or frame size. Its top 8 bits are hashPosition's.
inline float hashNoise(int x, int y, uint32_t seed) {
    return static_cast<float>(hashPosition(x, y, seed) >> 8) * (1.0f / 16777216.0f);
}
// Opaque noise: grey (monochrome) or independent per channel, uniform over the 8-bit codes.
void fillNoise(Frame& frame, uint32_t seed, bool monochrome = true);
// Film-grain style: adds amount * (noise - 0.5) to straight linear colour; amount 0 is neutral.
void addNoise(Frame& frame, float amount, uint32_t seed, bool monochrome = true);

}  // namespace glimra::graphics
