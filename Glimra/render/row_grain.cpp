/*
 * Blends noise into rows of premultiplied float pixels, using terms looked up by a one-byte code
 * per pixel. For texture noise, GrainStep::apply has greyCodes make the codes and uses them only
 * if it returns true; one of the two blends then runs over them. Both blends take pixels in pairs
 * and finish an odd count with a single one.
 */
#include "Glimra/render/row_grain.h"

namespace glimra::render::detail {

GLIMRA_WIDE_VECTORS void layGrain(const float* in, const uint8_t* codes, const GrainTerms* terms, float* out,
                                  int count) {
    int x = 0;
    for (; x + 2 <= count; x += 2) {
        const GrainTerms& first = terms[codes[x]];
        const GrainTerms& second = terms[codes[x + 1]];
        const Eight source = __builtin_shufflevector(first.source, second.source, 0, 1, 2, 3, 4, 5, 6, 7);
        const Eight keep = __builtin_shufflevector(first.keep, second.keep, 0, 1, 2, 3, 4, 5, 6, 7);
        // Each pair is loaded whole before it is stored, so out may be in itself, as
        // GrainStep::apply passes it.
        Eight v = source + eightAt(in + 4 * x) * keep;
        clampPremultipliedPair(v);
        eightAt(out + 4 * x) = v;
    }
    for (; x < count; ++x) {
        const GrainTerms& t = terms[codes[x]];
        storeQuad(out + 4 * x, clampPremultipliedPixel(t.source + loadQuad(in + 4 * x) * t.keep));
    }
}

GLIMRA_WIDE_VECTORS void layGrainKeeping(const float* in, const uint8_t* codes, const Quad* sources, Quad keep,
                                         bool opaqueStaysOpaque, float* out, int count) {
    const Eight keepBoth = __builtin_shufflevector(keep, keep, 0, 1, 2, 3, 4, 5, 6, 7);
    int x = 0;
    if (opaqueStaysOpaque && allOpaque(in, count)) {
        for (; x + 2 <= count; x += 2) {
            const Eight source =
                __builtin_shufflevector(sources[codes[x]], sources[codes[x + 1]], 0, 1, 2, 3, 4, 5, 6, 7);
            Eight v = source + eightAt(in + 4 * x) * keepBoth;
            clampOpaquePair(v);
            eightAt(out + 4 * x) = v;
        }
    }
    // After the opaque loop at most one pixel is left, so this loop does work only when that one
    // was skipped.
    for (; x + 2 <= count; x += 2) {
        const Eight source = __builtin_shufflevector(sources[codes[x]], sources[codes[x + 1]], 0, 1, 2, 3, 4, 5, 6, 7);
        Eight v = source + eightAt(in + 4 * x) * keepBoth;
        clampPremultipliedPair(v);
        eightAt(out + 4 * x) = v;
    }
    for (; x < count; ++x)
        storeQuad(out + 4 * x, clampPremultipliedPixel(sources[codes[x]] + loadQuad(in + 4 * x) * keep));
}

GLIMRA_WIDE_VECTORS bool greyCodes(const uint32_t* pixels, uint8_t* codes, int count) {
    uint32_t other = 0;
    for (int x = 0; x < count; ++x) {
        const uint32_t p = pixels[x];
        codes[x] = static_cast<uint8_t>(p);
        // The product copies the low byte into three bytes, so the XOR is zero only for opaque
        // grey: 0xFF808080 gives 0, 0xFF808081 gives 0x010100. Codes are written even when the
        // result is false.
        other |= (p ^ 0xFF000000u ^ (p & 0xFFu) * 0x010101u);
    }
    return other == 0;
}

}  // namespace glimra::render::detail
