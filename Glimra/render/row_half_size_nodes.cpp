/*
 * Shrinks the light for a glow and puts the blurred glow back on the picture. averageBlocks turns
 * two rows of light into one half-size row, which HalfHorizontalNode and HalfVerticalNode blur.
 * HalfGlowCombineNode then blends two blurred rows with mixRows and passes the result to
 * addUpsampledGlow, which interpolates between columns and clamps.
 */
#include "Glimra/render/row_half_size_nodes.h"

namespace glimra::render::detail {

GLIMRA_WIDE_VECTORS void averageBlocks(const float* top, const float* bottom, int width, float* out, int begin,
                                       int end) {
    int x = begin;
    // Two blocks read four columns, which must all lie within width. With width 5, half pixels 0
    // and 1 are made here; half pixel 2 falls to the loop below, where a and b are both 4.
    for (; x + 2 <= end && 2 * x + 4 <= width; x += 2) {
        const Eight t0 = eightAt(top + 8 * x), t1 = eightAt(top + 8 * x + 8);
        const Eight b0 = eightAt(bottom + 8 * x), b1 = eightAt(bottom + 8 * x + 8);
        const Eight v = 0.25f * (__builtin_shufflevector(t0, t1, 0, 1, 2, 3, 8, 9, 10, 11) +
                                 __builtin_shufflevector(t0, t1, 4, 5, 6, 7, 12, 13, 14, 15) +
                                 __builtin_shufflevector(b0, b1, 0, 1, 2, 3, 8, 9, 10, 11) +
                                 __builtin_shufflevector(b0, b1, 4, 5, 6, 7, 12, 13, 14, 15));
        eightAt(out + 4 * x) = v;
    }
    for (; x < end; ++x) {
        const int a = 2 * x, b = std::min(2 * x + 1, width - 1);
        for (int c = 0; c < 4; ++c)
            out[4 * x + c] = 0.25f * (top[4 * a + c] + top[4 * b + c] + bottom[4 * a + c] + bottom[4 * b + c]);
    }
}

// The range counts floats, not pixels. HalfGlowCombineNode folds its intensity into both weights,
// and passes the same row as near and far at the picture's top row.
GLIMRA_WIDE_VECTORS void mixRows(const float* near, const float* far, float nearWeight, float farWeight, float* out,
                                 int begin, int end) {
    int i = begin;
    for (; i + 8 <= end; i += 8)
        eightAt(out + i) = nearWeight * eightAt(near + i) + farWeight * eightAt(far + i);
    for (; i < end; ++i)
        out[i] = nearWeight * near[i] + farWeight * far[i];
}

GLIMRA_WIDE_VECTORS void addUpsampledGlow(const float* o, const float* glow, float* out, int from, int to, int width) {
    const Quad three = splat(0.75f), one = splat(0.25f);
    int i = from;
    // Two half columns (four pixels) at a time: glow columns i - 1 ... i + 2 in two vectors.
    for (; i + 2 <= to && 2 * i + 4 <= width; i += 2) {
        // The second load can reach column to, one past the range, so the caller must have filled
        // it.
        const Eight before = eightAt(glow + 4 * (i - 1)), after = eightAt(glow + 4 * (i + 1));
        const Eight middle = 0.75f * __builtin_shufflevector(before, before, 4, 5, 6, 7, 4, 5, 6, 7);
        // Pixel 2i takes its quarter from column i - 1 and pixel 2i + 1 from column i + 1: with 4,
        // 8 and 12 in columns i - 1 to i + 1, they gain 7 and 9.
        const Eight sides = __builtin_shufflevector(before, after, 0, 1, 2, 3, 8, 9, 10, 11);
        const Eight nextMiddle = 0.75f * __builtin_shufflevector(after, after, 0, 1, 2, 3, 0, 1, 2, 3);
        const Eight nextSides = __builtin_shufflevector(before, after, 4, 5, 6, 7, 12, 13, 14, 15);
        Eight first = eightAt(o + 8 * i) + middle + 0.25f * sides;
        Eight second = eightAt(o + 8 * i + 8) + nextMiddle + 0.25f * nextSides;
        clampPremultipliedPairs(first, second);
        eightAt(out + 8 * i) = first;
        eightAt(out + 8 * i + 8) = second;
    }
    for (; i < to && 2 * i + 2 <= width; ++i) {
        const Eight left = eightAt(glow + 4 * (i - 1)), right = eightAt(glow + 4 * i);
        const Eight middle = 0.75f * __builtin_shufflevector(left, right, 4, 5, 6, 7, 8, 9, 10, 11);
        const Eight sides = __builtin_shufflevector(left, right, 0, 1, 2, 3, 12, 13, 14, 15);
        clampPremultipliedPair(eightAt(o + 8 * i) + middle + 0.25f * sides, out + 8 * i);
    }
    // Left for the last half column of an odd width, which covers one pixel: with width 5, i = 2
    // writes only x = 4, taking its quarter from column 1.
    for (; i < to; ++i) {
        const Quad middle = three * loadQuad(glow + 4 * i);
        for (int x = 2 * i, side = -1; x <= 2 * i + 1 && x < width; ++x, side += 2) {
            storeQuad(out + 4 * x,
                      clampPremultipliedPixel(loadQuad(o + 4 * x) + middle + one * loadQuad(glow + 4 * (i + side))));
        }
    }
}

}  // namespace glimra::render::detail
