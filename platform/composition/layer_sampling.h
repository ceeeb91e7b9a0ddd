#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The pixel arithmetic of layer drawing, and its sampler of upright scaled layers, for
// platform/composition's own drawing code. Pixels are premultiplied BGRA in 32-bit words.
//
// The separable sampler of upright scaled layers works in two passes per destination row: the
// vertical pass blends the two source rows over the columns the row needs into 16-bit values (the
// blend times 128, so that the horizontal pass can multiply them as signed pairs); the horizontal
// pass mixes two neighbouring columns of that row per destination pixel. Both truncate, so a
// sample lies within a code of the four-weight bilinear mix and of the exact value below it.
//
// Thread: any; nothing here keeps state.
namespace glimra::composition::sampling {

// Scales all four 8-bit channels of a pixel by f / 256 (f in 0...256).
inline uint32_t scalePixel(uint32_t p, uint32_t f) {
    const uint32_t rb = (((p & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu;
    const uint32_t ag = (((p >> 8) & 0x00FF00FFu) * f) & 0xFF00FF00u;
    return rb | ag;
}

// Source-over for premultiplied pixels: s + d * (255 - sa) / 255.
inline uint32_t over(uint32_t s, uint32_t d) {
    const uint32_t sa = s >> 24;
    if (sa == 255)
        return s;
    if (s == 0)
        return d;
    const uint32_t inverse = 255 - sa;
    uint32_t rb = (d & 0x00FF00FFu) * inverse + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((d >> 8) & 0x00FF00FFu) * inverse + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    // Premultiplied inputs cannot overflow a channel; the sum stays within 255 each.
    return s + (rb | ag);
}

#if defined(__SSE2__)
// Source-over of four premultiplied pixels scaled by alpha (0...256) onto the four pixels under,
// written to d (which may be under), with the same arithmetic as scalePixel and over. Opaque
// pixels at full alpha are written without reading under.
__attribute__((always_inline)) inline void overFour(__m128i src, const uint32_t* under, uint32_t* d, uint32_t alpha) {
    if (alpha == 256 && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(src, 24), _mm_set1_epi32(255))) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), src);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(0x80);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i scale = _mm_set1_epi16(static_cast<short>(alpha));
    auto blend = [&](__m128i s, __m128i t) {
        if (alpha != 256)
            s = _mm_srli_epi16(_mm_mullo_epi16(s, scale), 8);
        const __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
        t = _mm_add_epi16(_mm_mullo_epi16(t, _mm_sub_epi16(full, sa)), bias);
        t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        return _mm_add_epi16(s, t);
    };
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under));
    const __m128i lo = blend(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero));
    const __m128i hi = blend(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
}
#endif

// One destination pixel from the vertical row: the tap's two weights (out of 256) applied to the
// column it names and the next.
inline uint32_t horizontalSample(const uint16_t* vertical, int first, uint32_t weights) {
    const int32_t w0 = static_cast<int32_t>(weights & 0xFFFF), w1 = static_cast<int32_t>(weights >> 16);
    const uint16_t* p = vertical + 4 * first;
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
        out |= static_cast<uint32_t>((p[c] * w0 + p[c + 4] * w1) >> 15) << (8 * c);
    return out;
}

// Vertical pass over the source columns [0, count) of rows a and b, with the second row's weight wy
// (0...256), into out[4 * i ... 4 * i + 3]. ahead, when not null, is a row the next destination row
// reads, fetched into cache meanwhile.
void verticalPass(const uint32_t* a, const uint32_t* b, int count, uint32_t wy, uint16_t* out, const uint32_t* ahead);

// The vertical pass of a layer shrunk to less than half its width, where most source columns go
// unread: for each destination column k, the two neighbouring source columns from columns[k], into
// out[8 * k ... 8 * k + 7].
void sparseVerticalPass(const uint32_t* a, const uint32_t* b, const int* columns, int count, uint32_t wy,
                        uint16_t* out);

// The samples of a run of destination pixels composited over d, each from its tap's pair of
// columns in the vertical row (first[x], in pixels) with its weights (the first's in the low half),
// scaled by alpha (0...256). Opaque groups of samples are written straight in.
void horizontalPass(const uint16_t* vertical, const int* first, const uint32_t* weights, int count, uint32_t alpha,
                    uint32_t* d);
// As above, composited over the pixels under instead (a run as long, which d may be) and written to
// d: d is written whole and not read. Under is read only where the samples are not opaque.
void horizontalPass(const uint16_t* vertical, const int* first, const uint32_t* weights, int count, uint32_t alpha,
                    const uint32_t* under, uint32_t* d);

}  // namespace glimra::composition::sampling
