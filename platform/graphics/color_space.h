#pragma once

#include <cstdint>

namespace glimra::graphics {

// Conversions between the 8-bit frame encoding (sRGB transfer curve, premultiplied alpha) and the
// float working space (linear light). Float pixels are 4 floats in R, G, B, A order.

// The exact sRGB transfer functions on [0, 1]; values outside are clamped, NaN gives 0.
float srgbToLinear(float encoded);
float linearToSrgb(float linear);

// Table-driven versions for inner loops: error below 1e-5, inputs clamped to [0, 1], NaN gives 0.
float srgbToLinearFast(float encoded);
float linearToSrgbFast(float linear);

// NaN and anything below 0 give 0, anything above 1 (including +inf) gives 1.
inline float clamp01(float v) {
    v = v > 0.0f ? v : 0.0f;
    return v < 1.0f ? v : 1.0f;
}

// Rounds v * scale to the nearest integer in [0, scale]; NaN gives 0.
inline int toByte(float v, float scale = 255.0f) {
    return static_cast<int>(clamp01(v) * scale + 0.5f);
}

// Frame pixels to linear floats, premultiplied or straight (unpremultiplied). A pixel with zero
// alpha becomes all zeros; colour above alpha (invalid premultiplication) is clamped to alpha.
void decodePremultiplied(const uint32_t* source, float* rgba, int count);
void decodeStraight(const uint32_t* source, float* rgba, int count);

// Linear floats back to frame pixels. Every channel saturates; alpha at or below 0, or NaN, gives
// a transparent pixel; NaN or negative colour gives 0. Colour never exceeds alpha in the result.
void encodePremultiplied(const float* rgba, uint32_t* destination, int count);
void encodeStraight(const float* rgba, uint32_t* destination, int count);

// One straight linear colour to a frame pixel (0xAARRGGBB).
uint32_t encodePixel(float r, float g, float b, float a);

namespace detail {
// The one-pixel-at-a-time forms of the four conversions above, which give the same results: the
// reference for the wide forms that the processor picks at run time.
void decodePremultipliedScalar(const uint32_t* source, float* rgba, int count);
void decodeStraightScalar(const uint32_t* source, float* rgba, int count);
void encodePremultipliedScalar(const float* rgba, uint32_t* destination, int count);
void encodeStraightScalar(const float* rgba, uint32_t* destination, int count);

// Linear value of each 8-bit sRGB code.
const float* srgbCodeToLinearTable();

// The tables behind the fast transfer functions, for inner loops that fetch them once: values on
// a uniform grid of kTransferSegments steps over [0, 1], plus a guard entry.
constexpr int kTransferSegments = 4096;
const float* srgbToLinearTable();
const float* linearToSrgbTable();
inline float lerpTable(const float* table, float v) {
    const float f = clamp01(v) * kTransferSegments;
    const int i = static_cast<int>(f);
    return table[i] + (table[i + 1] - table[i]) * (f - static_cast<float>(i));
}
}  // namespace detail

}  // namespace glimra::graphics
