#pragma once

#include <cstdint>
#include <cstring>

// Four-lane single-precision arithmetic for the voice chain's second stage, written with the
// compiler's vector extensions so that it maps to SSE on x86-64 and NEON on ARM. The base-2
// logarithm and power are polynomial approximations good to about 2e-7 relative, enough for gain
// computations in decibels, with no call into the maths library.
namespace glimra::preview::lanes {

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

inline Float4 load(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, Float4 v) {
    std::memcpy(p, &v, sizeof v);
}

inline Float4 splat(float x) {
    return Float4{x, x, x, x};
}

inline Float4 select(Int4 mask, Float4 whenTrue, Float4 whenFalse) {
    return mask ? whenTrue : whenFalse;
}

inline Float4 max(Float4 a, Float4 b) {
    return select(a > b, a, b);
}

// log2 of positive normal floats.
inline Float4 log2Positive(Float4 x) {
    const Int4 bits = (Int4)x;  // the same bits, read as integers
    Int4 exponent = ((bits >> 23) & 0xff) - 127;
    Float4 m = (Float4)((bits & 0x007fffff) | 0x3f800000);  // 1 <= m < 2
    const Int4 high = m > splat(1.41421356f);
    m = select(high, m * 0.5f, m);
    exponent -= high;                          // a true mask is -1
    const Float4 t = (m - 1.0f) / (m + 1.0f);  // |t| <= 0.172
    const Float4 t2 = t * t;
    // 2/ln2 · (t + t³/3 + t⁵/5 + t⁷/7)
    const Float4 series = t * (2.8853900818f + t2 * (0.9617966939f + t2 * (0.5770780164f + t2 * 0.4121985831f)));
    return __builtin_convertvector(exponent, Float4) + series;
}

// 2^x; x is clamped to -126 ... 127 so the result stays a normal float.
inline Float4 exp2Bounded(Float4 x) {
    x = select(x < -126.0f, splat(-126.0f), select(x > 127.0f, splat(127.0f), x));
    const Int4 n = __builtin_convertvector(x + select(x < 0.0f, splat(-0.5f), splat(0.5f)), Int4);
    const Float4 f = x - __builtin_convertvector(n, Float4);  // |f| <= 0.5
    const Float4 p =
        1.0f +
        f * (0.6931471806f +
             f * (0.2402265070f + f * (0.0555041087f + f * (0.0096181291f + f * (0.0013333558f + f * 0.0001540353f)))));
    return p * (Float4)((n + 127) << 23);
}

}  // namespace glimra::preview::lanes
