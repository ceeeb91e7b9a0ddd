#pragma once

// The row stream's arithmetic on rows of floats: eight-float vectors, the weighted sums of a
// separable blur, luma, and premultiplying, unpremultiplying and clamping pixels.
//
// Internal to the row stream. Thread: any; the functions work on the caller's rows.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/graphics/color_space.h"
#include "platform/graphics/frame.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/scratch_buffer.h"
#include "platform/graphics/wide_vectors.h"

namespace glimra::render::detail {

// The loops declared here and in the other row headers are compiled in their source files for
// wide vectors too (GLIMRA_WIDE_VECTORS); a declaration carries no such attribute, so that callers
// reach the one version the loader picked.

using graphics::EdgeMode;
using graphics::Frame;
using graphics::ScratchBuffer;

// Eight floats in one vector (two halves where the processor has no 256-bit registers), read and
// written in place at any float's alignment.
typedef float Eight __attribute__((vector_size(32), aligned(4), may_alias));

inline const Eight& eightAt(const float* p) {
    return *reinterpret_cast<const Eight*>(p);
}
inline Eight& eightAt(float* p) {
    return *reinterpret_cast<Eight*>(p);
}

// out[i] = Σ taps[t] · in[t][i] for i in [begin, end), with in[t] = lines[t] + stride · t (a line may
// appear more than once). Each group of sixteen outputs gathers every tap in two registers and is
// stored once.
void weightedSum(float* __restrict out, const float* const* lines, const float* taps, int tapCount, int begin, int end,
                 int stride);

// The same sum for taps that mirror around the middle one (tapCount odd, taps[t] = taps[tapCount -
// 1 - t]): each pair of mirrored inputs is added before it is weighted, which halves the products.
void weightedSumMirrored(float* __restrict out, const float* const* lines, const float* taps, int tapCount, int begin,
                         int end, int stride);

void weightedSumMirroredTwice(float* __restrict out, float* __restrict next, const float* const* lines,
                              const float* taps, int tapCount, int begin, int end);

bool mirrored(const std::vector<float>& taps);

inline float luma(const float* p) {
    return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
}

// The luma of count premultiplied pixels.
void lumaRow(const float* rgba, float* out, int count);

// One pixel's four channels as one vector.
typedef float Quad __attribute__((vector_size(16)));

inline Quad loadQuad(const float* p) {
    Quad v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storeQuad(float* p, Quad v) {
    std::memcpy(p, &v, sizeof v);
}
// Each channel limited to 0 ... high, NaN to 0.
inline Quad clampQuad(Quad v, Quad high) {
    v = v > 0.0f ? v : 0.0f;
    return v < high ? v : high;
}
inline Quad splat(float v) {
    return Quad{v, v, v, v};
}

// Alpha this close to 1 is 1 that rounding moved (a blur's taps sum to 1 only within rounding): a
// hundred-thousandth of a code.
constexpr float kOpaqueEnough = 1.0f - 4e-7f;

// What writing premultiplied floats to 8 bits and reading them back would clamp: alpha to 0 ... 1
// (nothing below half a code, and 1 for what only rounding kept from 1), colour to 0 ... alpha, NaN
// to 0.
inline Quad clampPremultipliedPixel(Quad v) {
    float a = graphics::clamp01(v[3]);
    a = a * 255.0f + 0.5f >= 1.0f ? a : 0.0f;
    a = a >= kOpaqueEnough ? 1.0f : a;
    v = clampQuad(v, splat(a));
    v[3] = a;
    return v;
}

// Two pixels' four channels as one vector (Eight) and lane masks for its shuffles. Always passed by
// reference: the vector's calling convention depends on the processor.
typedef int EightLanes __attribute__((vector_size(32)));

// Shuffles take their lanes as constants, spelled the one way both GCC and Clang accept.
// Each pixel's alpha in all four of its lanes.
#define GLIMRA_ALPHA_OF_EACH(v) __builtin_shufflevector((v), (v), 3, 3, 3, 3, 7, 7, 7, 7)
// Colour from the first vector, alpha from the second.
#define GLIMRA_COLOUR_THEN_ALPHA(colour, alpha) __builtin_shufflevector((colour), (alpha), 0, 1, 2, 11, 4, 5, 6, 15)
// The alpha lanes of a pair.
constexpr EightLanes kAlphaLanes = {0, 0, 0, -1, 0, 0, 0, -1};

// clampPremultipliedPixel on two pixels at once, lane for lane the same arithmetic.
inline void clampPremultipliedPair(Eight& v) {
    if (v[3] >= 1.0f && v[7] >= 1.0f) {
        // Both alphas 1 or more: each channel limited to 0 ... 1 is all there is to it.
        v = v > 0.0f ? v : 0.0f;
        v = v < 1.0f ? v : 1.0f;
        return;
    }
    Eight a = GLIMRA_ALPHA_OF_EACH(v);
    a = a > 0.0f ? a : 0.0f;
    a = a < 1.0f ? a : 1.0f;
    a = a * 255.0f + 0.5f >= 1.0f ? a : 0.0f;
    a = a >= kOpaqueEnough ? 1.0f : a;
    v = v > 0.0f ? v : 0.0f;
    v = v < a ? v : a;
    v = GLIMRA_COLOUR_THEN_ALPHA(v, a);
}

// clampPremultipliedPair on two pairs, with one test for the usual case of four alphas of 1 or more.
inline void clampPremultipliedPairs(Eight& first, Eight& second) {
    const EightLanes both = (first >= 1.0f) & (second >= 1.0f);  // false for NaN
    if (both[3] & both[7]) {
        first = first > 0.0f ? first : 0.0f;
        first = first < 1.0f ? first : 1.0f;
        second = second > 0.0f ? second : 0.0f;
        second = second < 1.0f ? second : 1.0f;
        return;
    }
    clampPremultipliedPair(first);
    clampPremultipliedPair(second);
}

// clampPremultipliedPair for two pixels whose alpha is exactly 1: what it gives them (colour
// held to 0 ... 1, alpha 1) without working alpha out.
inline void clampOpaquePair(Eight& v) {
    v = v > 0.0f ? v : 0.0f;
    v = v < 1.0f ? v : 1.0f;
    v = GLIMRA_COLOUR_THEN_ALPHA(v, Eight{} + 1.0f);
}

// True when every one of count pixels has alpha exactly 1, as an opaque picture's pixels do: its
// bits are those of 1 (no other float equals 1).
inline bool allOpaque(const float* rgba, int count) {
    typedef uint32_t PairBits __attribute__((vector_size(32), aligned(4), may_alias));
    constexpr uint32_t kOne = 0x3F800000u;
    const PairBits* pairs = reinterpret_cast<const PairBits*>(rgba);
    PairBits other = {}, more = {};
    int x = 0;
    for (; x + 8 <= count; x += 8, pairs += 4) {
        other |= (pairs[0] ^ kOne) | (pairs[1] ^ kOne);
        more |= (pairs[2] ^ kOne) | (pairs[3] ^ kOne);
    }
    other |= more;
    for (; x + 2 <= count; x += 2, ++pairs)
        other |= *pairs ^ kOne;
    uint32_t alphas = other[3] | other[7];
    for (; x < count; ++x) {
        uint32_t bits;
        std::memcpy(&bits, rgba + 4 * x + 3, sizeof bits);
        alphas |= bits ^ kOne;
    }
    return alphas == 0;
}

// out = o + weight · g, each pixel clamped (clampPremultipliedPixel).
void addClamped(const float* o, const float* g, float weight, float* out, int count);

// Each pixel's colour moved by amount times its luma's difference from the blurred luma, clamped
// (clampPremultipliedPixel); alpha kept.
void sharpenByLuma(const float* o, const float* luma, const float* blurredLuma, float amount, float* out, int count);

// Premultiplied to straight colour, as reading 8-bit pixels straight would give it. Two pixels at
// a time, lane for lane the arithmetic of the one-pixel form below.
void unpremultiply(const float* in, float* out, int count);

// Straight colour back to premultiplied, saturating as writing it to 8 bits would.
void premultiplyClamped(float* rgba, int count);

}  // namespace glimra::render::detail
