/*
 * Does the arithmetic of a row in vectors of eight floats, two RGBA pixels at once: tap-weighted
 * sums of lines for the blurs, and the per-pixel mixing, sharpening and alpha conversions. Vector
 * loops take whole groups, and shorter loops carry on from the same index to the end. The mirrored
 * sums read just the first half of the taps and the middle one, and do not check the symmetry;
 * mirrored tests for it. unpremultiply and premultiplyClamped enclose work on straight colour, as
 * RunPieces does around its pipeline.
 */
#include "Glimra/render/row_vectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace glimra::render::detail {

namespace {

// The groups of sixteen outputs of weightedSumMirrored for 2 kMiddle + 1 taps, with the taps and
// the lines' addresses kept in registers; returns where the groups end.
template <int kMiddle>
__attribute__((always_inline)) inline int mirroredGroups(float* __restrict out, const float* const* lines,
                                                         const float* taps, int begin, int end, int stride) {
    const float* a[kMiddle];
    const float* b[kMiddle];
    float k[kMiddle];
    for (int t = 0; t < kMiddle; ++t) {
        const int u = 2 * kMiddle - t;
        k[t] = taps[t];
        // Line t is read stride * t floats further on. With stride 0 the sum runs down one column
        // across the lines; with every entry pointing at the same row and stride 4, it runs along
        // neighbouring RGBA pixels instead.
        a[t] = lines[t] + static_cast<ptrdiff_t>(stride) * t;
        b[t] = lines[u] + static_cast<ptrdiff_t>(stride) * u;
    }
    const float* centre = lines[kMiddle] + static_cast<ptrdiff_t>(stride) * kMiddle;
    const float middle = taps[kMiddle];
    int i = begin;
    for (; i + 16 <= end; i += 16) {
        Eight low = middle * eightAt(centre + i);
        Eight high = middle * eightAt(centre + i + 8);
        for (int t = 0; t < kMiddle; ++t) {
            // Adding the pair first costs one multiplication for two taps. The order, centre and
            // then outermost pair inwards, matches the loops in weightedSumMirrored that finish
            // the row; keep them alike, as float sums depend on order.
            low += k[t] * (eightAt(a[t] + i) + eightAt(b[t] + i));
            high += k[t] * (eightAt(a[t] + i + 8) + eightAt(b[t] + i + 8));
        }
        eightAt(out + i) = low;
        eightAt(out + i + 8) = high;
    }
    // The caller goes on from here: for begin 0 and end 40 the groups stop at 32 and leave 8
    // floats.
    return i;
}

// weightedSumMirrored of two neighbouring rows at once (stride 0): out[i] from lines[0 ... tapCount
// - 1] and next[i] from lines[1 ... tapCount], the same sums in the same order, with each line read
// once for both.
template <int kMiddle>
__attribute__((always_inline)) inline int mirroredGroupsTwice(float* __restrict out, float* __restrict next,
                                                              const float* const* lines, const float* taps, int begin,
                                                              int end) {
    // One line more than there are taps, because the second row's window sits one line lower.
    const float* l[2 * kMiddle + 2];
    float k[kMiddle];
    for (int t = 0; t < 2 * kMiddle + 2; ++t)
        l[t] = lines[t];
    for (int t = 0; t < kMiddle; ++t)
        k[t] = taps[t];
    const float middle = taps[kMiddle];
    int i = begin;
    for (; i + 8 <= end; i += 8) {
        Eight first = middle * eightAt(l[kMiddle] + i);
        Eight second = middle * eightAt(l[kMiddle + 1] + i);
        for (int t = 0; t < kMiddle; ++t) {
            first += k[t] * (eightAt(l[t] + i) + eightAt(l[2 * kMiddle - t] + i));
            second += k[t] * (eightAt(l[t + 1] + i) + eightAt(l[2 * kMiddle + 1 - t] + i));
        }
        eightAt(out + i) = first;
        eightAt(next + i) = second;
    }
    return i;
}

}  // namespace

// Makes no assumption about the taps, so each has its own multiplication and even counts work too.
// It writes floats [begin, end) and nothing outside them; out must not overlap the lines, as
// __restrict promises the compiler.
GLIMRA_WIDE_VECTORS void weightedSum(float* __restrict out, const float* const* lines, const float* taps, int tapCount,
                                     int begin, int end, int stride) {
    int i = begin;
    for (; i + 16 <= end; i += 16) {
        Eight low = {}, high = {};
        for (int t = 0; t < tapCount; ++t) {
            const float k = taps[t];
            const float* in = lines[t] + static_cast<ptrdiff_t>(stride) * t + i;
            low += k * eightAt(in);
            high += k * eightAt(in + 8);
        }
        eightAt(out + i) = low;
        eightAt(out + i + 8) = high;
    }
    // At most fifteen floats are left here, summed in the same tap order as the groups.
    for (; i < end; ++i) {
        float sum = 0;
        for (int t = 0; t < tapCount; ++t)
            sum += taps[t] * lines[t][static_cast<ptrdiff_t>(stride) * t + i];
        out[i] = sum;
    }
}

// Needs an odd tapCount and taps that read the same from both ends, since the second half is never
// looked at. Counts from 3 to 15 go through the unrolled groups; others keep i at begin and are
// handled by the general loop below.
GLIMRA_WIDE_VECTORS void weightedSumMirrored(float* __restrict out, const float* const* lines, const float* taps,
                                             int tapCount, int begin, int end, int stride) {
    const int middle = tapCount / 2;
    int i = begin;
    // The usual blurs' tap counts, with the loop over the taps unrolled.
    switch (tapCount) {
        case 3:
            i = mirroredGroups<1>(out, lines, taps, begin, end, stride);
            break;
        case 5:
            i = mirroredGroups<2>(out, lines, taps, begin, end, stride);
            break;
        case 7:
            i = mirroredGroups<3>(out, lines, taps, begin, end, stride);
            break;
        case 9:
            i = mirroredGroups<4>(out, lines, taps, begin, end, stride);
            break;
        case 11:
            i = mirroredGroups<5>(out, lines, taps, begin, end, stride);
            break;
        case 13:
            i = mirroredGroups<6>(out, lines, taps, begin, end, stride);
            break;
        case 15:
            i = mirroredGroups<7>(out, lines, taps, begin, end, stride);
            break;
        default:
            break;
    }
    // After an unrolled case fewer than sixteen floats remain, so this loop runs only for the
    // other tap counts.
    for (; i + 16 <= end; i += 16) {
        const float* centre = lines[middle] + static_cast<ptrdiff_t>(stride) * middle + i;
        Eight low = taps[middle] * eightAt(centre);
        Eight high = taps[middle] * eightAt(centre + 8);
        for (int t = 0; t < middle; ++t) {
            const float k = taps[t];
            const int u = tapCount - 1 - t;
            const float* a = lines[t] + static_cast<ptrdiff_t>(stride) * t + i;
            const float* b = lines[u] + static_cast<ptrdiff_t>(stride) * u + i;
            low += k * (eightAt(a) + eightAt(b));
            high += k * (eightAt(a + 8) + eightAt(b + 8));
        }
        eightAt(out + i) = low;
        eightAt(out + i + 8) = high;
    }
    for (; i < end; ++i) {
        float sum = taps[middle] * lines[middle][static_cast<ptrdiff_t>(stride) * middle + i];
        for (int t = 0; t < middle; ++t) {
            const int u = tapCount - 1 - t;
            sum += taps[t] * (lines[t][static_cast<ptrdiff_t>(stride) * t + i] +
                              lines[u][static_cast<ptrdiff_t>(stride) * u + i]);
        }
        out[i] = sum;
    }
}

// lines must hold tapCount + 1 entries, all read at the same column, and out and next must be
// separate rows. The taps have to be mirrored and odd in number, as for weightedSumMirrored.
GLIMRA_WIDE_VECTORS void weightedSumMirroredTwice(float* __restrict out, float* __restrict next,
                                                  const float* const* lines, const float* taps, int tapCount, int begin,
                                                  int end) {
    const int middle = tapCount / 2;
    int i = begin;
    switch (tapCount) {
        case 3:
            i = mirroredGroupsTwice<1>(out, next, lines, taps, begin, end);
            break;
        case 5:
            i = mirroredGroupsTwice<2>(out, next, lines, taps, begin, end);
            break;
        case 7:
            i = mirroredGroupsTwice<3>(out, next, lines, taps, begin, end);
            break;
        case 9:
            i = mirroredGroupsTwice<4>(out, next, lines, taps, begin, end);
            break;
        case 11:
            i = mirroredGroupsTwice<5>(out, next, lines, taps, begin, end);
            break;
        case 13:
            i = mirroredGroupsTwice<6>(out, next, lines, taps, begin, end);
            break;
        case 15:
            i = mirroredGroupsTwice<7>(out, next, lines, taps, begin, end);
            break;
        default:
            break;
    }
    // Finishes the last floats after the groups of eight, or makes the whole stretch when the tap
    // count has no unrolled case.
    for (; i < end; ++i) {
        float sum = taps[middle] * lines[middle][i];
        float nextSum = taps[middle] * lines[middle + 1][i];
        for (int t = 0; t < middle; ++t) {
            sum += taps[t] * (lines[t][i] + lines[tapCount - 1 - t][i]);
            nextSum += taps[t] * (lines[t + 1][i] + lines[tapCount - t][i]);
        }
        out[i] = sum;
        next[i] = nextSum;
    }
}

// The comparison is exact, so taps differing in the last bit count as not mirrored. An even count,
// zero included, is refused because the sums need a middle tap; a single tap passes.
bool mirrored(const std::vector<float>& taps) {
    if (taps.size() % 2 == 0)
        return false;
    for (size_t t = 0; t < taps.size() / 2; ++t) {
        if (taps[t] != taps[taps.size() - 1 - t])
            return false;
    }
    return true;
}

// Packs one float per pixel, the layout in which sharpenByLuma indexes its luma rows.
GLIMRA_WIDE_VECTORS void lumaRow(const float* rgba, float* out, int count) {
    for (int x = 0; x < count; ++x)
        out[x] = luma(rgba + 4 * x);
}

// Alpha is added along with the colour, so the sum has to be clamped as a premultiplied pixel
// afterwards. Each pair is computed before it is stored, so out may be o or g itself.
GLIMRA_WIDE_VECTORS void addClamped(const float* o, const float* g, float weight, float* out, int count) {
    int x = 0;
    for (; x + 2 <= count; x += 2) {
        Eight v = eightAt(o + 4 * x) + weight * eightAt(g + 4 * x);
        clampPremultipliedPair(v);
        eightAt(out + 4 * x) = v;
    }
    for (; x < count; ++x)
        storeQuad(out + 4 * x, clampPremultipliedPixel(loadQuad(o + 4 * x) + weight * loadQuad(g + 4 * x)));
}

// Adds the same amount to red, green and blue: with amount 0.5, luma 0.6 and blurred luma 0.4,
// each rises by 0.1. Where the pixel is darker than its blurred surroundings the amount is
// negative.
GLIMRA_WIDE_VECTORS void sharpenByLuma(const float* o, const float* luma, const float* blurredLuma, float amount,
                                       float* out, int count) {
    // A multiple of four, so the single-pixel loop has work only in the last chunk.
    constexpr int kChunk = 128;
    float detail[kChunk];
    for (int x0 = 0; x0 < count; x0 += kChunk) {
        const int n = std::min(kChunk, count - x0);
        for (int i = 0; i < n; ++i)
            detail[i] = amount * (luma[x0 + i] - blurredLuma[x0 + i]);
        const float* in = o + 4 * x0;
        float* result = out + 4 * x0;
        // Four pixels at a time, each moved by its detail (alpha kept).
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            const Quad four = loadQuad(detail + i);
            // These refer to the input memory itself. Both results are formed before the first
            // store, which keeps the values right when out is o.
            const Eight& v = eightAt(in + 4 * i);
            const Eight& w = eightAt(in + 4 * i + 8);
            // Repeats each detail over the four channels of its pixel: details d0 to d3 become d0
            // and d1 in low, d2 and d3 in high.
            const Eight low = __builtin_shufflevector(four, four, 0, 0, 0, 0, 1, 1, 1, 1);
            const Eight high = __builtin_shufflevector(four, four, 2, 2, 2, 2, 3, 3, 3, 3);
            Eight first = GLIMRA_COLOUR_THEN_ALPHA(v + low, v);
            Eight second = GLIMRA_COLOUR_THEN_ALPHA(w + high, w);
            clampPremultipliedPairs(first, second);
            eightAt(result + 4 * i) = first;
            eightAt(result + 4 * i + 8) = second;
        }
        for (; i < n; ++i) {
            const Quad v = loadQuad(in + 4 * i);
            Quad sharpened = v + detail[i];
            // The detail went into all four lanes, so the alpha is put back.
            sharpened[3] = v[3];
            storeQuad(result + 4 * i, clampPremultipliedPixel(sharpened));
        }
    }
}

// Divides colour by alpha and limits it to 0 ... 1: 0.2 at alpha 0.5 becomes 0.4, and 0.6 becomes
// 1. Opaque pixels pass through untouched, even with colours above 1. It may run in place.
GLIMRA_WIDE_VECTORS void unpremultiply(const float* in, float* out, int count) {
    int x = 0;
    for (; x + 2 <= count; x += 2) {
        const Eight v = eightAt(in + 4 * x);
        if (v[3] >= 1.0f && v[7] >= 1.0f) {  // both opaque: the colour is already straight
            eightAt(out + 4 * x) = v;
            continue;
        }
        Eight a = __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);  // each pixel's alpha, clamped
        a = a > 0.0f ? a : 0.0f;
        a = a < 1.0f ? a : 1.0f;
        // Alpha 0 takes 0 instead of the reciprocal, so finite colours of transparent pixels
        // become 0.
        const Eight inv = a > 0.0f ? 1.0f / a : 0.0f;
        Eight q = v > 0.0f ? v : 0.0f;
        q = q < INFINITY ? q : INFINITY;
        q *= inv;
        // The comparison is false for NaN, so infinity times a zero inv also ends as 1.
        q = q < 1.0f ? q : 1.0f;
        // Indices 11 and 15 pick lanes 3 and 7 of a, since the division has spoiled the alpha
        // lanes of q.
        q = __builtin_shufflevector(q, a, 0, 1, 2, 11, 4, 5, 6, 15);
        // In a mixed pair the opaque pixel keeps its original values while the other takes the
        // divided ones.
        eightAt(out + 4 * x) = a >= 1.0f ? v : q;
    }
    for (; x < count; ++x) {
        const Quad v = loadQuad(in + 4 * x);
        const float a = graphics::clamp01(v[3]);
        if (a >= 1.0f) {
            storeQuad(out + 4 * x, v);
            continue;
        }
        const float inv = a > 0.0f ? 1.0f / a : 0.0f;
        Quad q = clampQuad(v, splat(INFINITY)) * inv;
        q = q < 1.0f ? q : 1.0f;
        q[3] = a;
        storeQuad(out + 4 * x, q);
    }
}

// Clamps the colour before multiplying, so no channel ends above its alpha: 1.5 at alpha 0.5 gives
// 0.5, where multiplying first would leave 0.75.
GLIMRA_WIDE_VECTORS void premultiplyClamped(float* rgba, int count) {
    int x = 0;
    for (; x + 2 <= count; x += 2) {
        const Eight v = eightAt(rgba + 4 * x);
        Eight a = __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
        a = a > 0.0f ? a : 0.0f;
        a = a < 1.0f ? a : 1.0f;
        Eight q = v > 0.0f ? v : 0.0f;
        q = q < 1.0f ? q : 1.0f;
        // The product holds alpha squared in lanes 3 and 7, 0.25 for 0.5, so those come from a
        // instead.
        eightAt(rgba + 4 * x) = __builtin_shufflevector(q * a, a, 0, 1, 2, 11, 4, 5, 6, 15);
    }
    for (; x < count; ++x) {
        float* p = rgba + 4 * x;
        const Quad v = loadQuad(p);
        const float a = graphics::clamp01(v[3]);
        Quad q = clampQuad(v, splat(1.0f)) * a;
        q[3] = a;
        storeQuad(p, q);
    }
}

}  // namespace glimra::render::detail
