/*
 * Resamples rows of four-channel 8-bit pixels bilinearly in two integer passes and composites the
 * result over another row. A vertical pass blends two source rows into a row of 16-bit channels,
 * which must be filled before a horizontal pass blends neighbouring columns of it into finished
 * pixels. Where few source columns are read, the sparse vertical pass stores just the needed
 * pairs, and the column indices given to the horizontal pass must then count positions in that
 * packed row. The exported functions choose an AVX2, SSE2 or scalar body, and the wider bodies
 * hand their leftover pixels to the narrower ones. Nothing is kept between calls, so the caller
 * owns all the buffers.
 */
#include "platform/composition/layer_sampling.h"

#include "platform/graphics/wide_vectors.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The AVX2 bodies carry a target attribute, so they compile even when the rest of the build
// assumes only baseline x86-64. They may run only after the processor check in the exported
// functions.
#define GLIMRA_LAYER_AVX2 1
#endif

namespace glimra::composition::sampling {
namespace {

// Vertical pass over `count` pixels: out[4 * i + c] = (a_c * (256 - wy) + b_c * wy) >> 1.
void verticalPassScalar(const uint32_t* a, const uint32_t* b, int count, uint32_t wy, uint16_t* out) {
    // Halving keeps the largest result, 255 * 256 >> 1 = 32640, within a signed 16-bit value,
    // which the multiply-add of the horizontal pass requires. For example, channels 100 and 200
    // with wy = 64 give (100 * 192 + 200 * 64) >> 1 = 16000, which is 125 in units of 128. wy must
    // lie in 0 ... 256.
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c)
            out[4 * i + c] =
                static_cast<uint16_t>(((a[i] >> (8 * c) & 0xFF) * (256 - wy) + (b[i] >> (8 * c) & 0xFF) * wy) >> 1);
}

#if defined(__SSE2__)
// Gives the same values as the scalar pass, four pixels at a time. Loads and stores are unaligned,
// so rows may start at any pixel.
void verticalPassSse2(const uint32_t* a, const uint32_t* b, int count, uint32_t wy, uint16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - wy)), wb = _mm_set1_epi16(static_cast<short>(wy));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // The products and their sum stay below 65536: unsigned 16-bit arithmetic holds them.
        const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), wa),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), wb));
        const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), wa),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), wb));
        // The shift has to be logical: a sum such as 65280 has its top bit set, and an arithmetic
        // shift would turn it into a negative number. The low half holds pixels i and i + 1, the
        // high half i + 2 and i + 3, so storing them in this order keeps the row in sequence.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_srli_epi16(lo, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 8), _mm_srli_epi16(hi, 1));
    }
    // Finishes the zero to three pixels left over. The output advances by four values for each
    // pixel.
    verticalPassScalar(a + i, b + i, count - i, wy, out + 4 * i);
}

// The horizontal taps of one pixel as four 32-bit channel sums.
inline __m128i horizontalSums(const uint16_t* vertical, int first, uint32_t weights) {
    // Reads exactly two columns, eight 16-bit values, so the row must hold column first + 1 even
    // when its weight is zero.
    __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vertical + 4 * first));
    pair = _mm_unpacklo_epi16(pair, _mm_unpackhi_epi64(pair, pair));  // the two columns' channels interleaved
    // Each 32-bit lane becomes left * low weight + right * high weight. The vertical pass scaled
    // by 128 and the weights add up to 256, so shifting by 15 returns to 0 ... 255, dropping the
    // fraction: 16000 and 8000 at weights 128 and 128 give 3072000 >> 15 = 93.
    return _mm_srli_epi32(_mm_madd_epi16(pair, _mm_set1_epi32(static_cast<int>(weights))), 15);
}

void horizontalPassSse2(const uint16_t* vertical, const int* first, const uint32_t* weights, int count, uint32_t alpha,
                        const uint32_t* under, uint32_t* d) {
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128i p01 = _mm_packs_epi32(horizontalSums(vertical, first[x], weights[x]),
                                            horizontalSums(vertical, first[x + 1], weights[x + 1]));
        const __m128i p23 = _mm_packs_epi32(horizontalSums(vertical, first[x + 2], weights[x + 2]),
                                            horizontalSums(vertical, first[x + 3], weights[x + 3]));
        // The sums are at most 255 when the weights add up to 256, so neither the signed nor the
        // unsigned pack saturates; they only narrow four pixels into one register.
        overFour(_mm_packus_epi16(p01, p23), under + x, d + x, alpha);
    }
    for (; x < count; ++x) {
        const uint32_t s = horizontalSample(vertical, first[x], weights[x]);
        // An alpha of 256 means full opacity, so the sample goes in unscaled. Otherwise all its
        // channels are scaled, as premultiplied pixels need.
        d[x] = over(alpha == 256 ? s : scalePixel(s, alpha), under[x]);
    }
}
#endif

#if defined(GLIMRA_LAYER_AVX2)
__attribute__((target("avx2"))) void verticalPassAvx2(const uint32_t* a, const uint32_t* b, int count, uint32_t wy,
                                                      uint16_t* out, const uint32_t* ahead) {
    const __m256i wa = _mm256_set1_epi16(static_cast<short>(256 - wy)), wb = _mm256_set1_epi16(static_cast<short>(wy));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        // Sixteen pixels fill 64 bytes, one cache line on common x86 processors, so every second
        // group of eight asks for one line. The other vertical bodies take no such hint.
        if (ahead != nullptr && i % 16 == 0)
            _mm_prefetch(reinterpret_cast<const char*>(ahead + i), _MM_HINT_T0);
        for (int half = 0; half < 8; half += 4) {
            // Widening from 128 to 256 bits keeps the four pixels in order across both lanes, so
            // the result needs no reordering before it is stored.
            const __m256i pa = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + half)));
            const __m256i pb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + half)));
            const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(pa, wa), _mm256_mullo_epi16(pb, wb));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * (i + half)), _mm256_srli_epi16(sum, 1));
        }
    }
    // Clean upper halves before the SSE2 code that follows, which would otherwise run slowly.
    _mm256_zeroupper();
    verticalPassSse2(a + i, b + i, count - i, wy, out + 4 * i);
}

// Pixels x and x + 4 of a group of eight share a register, one in each 128-bit lane, so that the
// packs leave the eight in order.
__attribute__((target("avx2"))) inline __m256i horizontalSumsAvx2(const uint16_t* vertical, const int* first,
                                                                  __m256i weights, int k) {
    // The byte shuffle works within each lane and places each channel of the left column beside
    // the same channel of the right one, the pairing the multiply-add sums.
    const __m256i interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3,
                                                10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    __m256i pair = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(vertical + 4 * first[k])));
    pair = _mm256_inserti128_si256(pair, _mm_loadu_si128(reinterpret_cast<const __m128i*>(vertical + 4 * first[k + 4])),
                                   1);
    pair = _mm256_shuffle_epi8(pair, interleave);
    // Copies weight k across the lower lane and weight k + 4 across the upper, matching the pixels
    // loaded above. It takes a permute that crosses lanes, since weight k + 4 starts in the upper
    // half.
    const __m256i w = _mm256_permutevar8x32_epi32(weights, _mm256_setr_epi32(k, k, k, k, k + 4, k + 4, k + 4, k + 4));
    return _mm256_srli_epi32(_mm256_madd_epi16(pair, w), 15);
}

__attribute__((target("avx2"))) void horizontalPassAvx2(const uint16_t* vertical, const int* first,
                                                        const uint32_t* weights, int count, uint32_t alpha,
                                                        const uint32_t* under, uint32_t* d) {
    int x = 0;
    const __m256i opaque = _mm256_set1_epi32(255);
    for (; x + 8 <= count; x += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + x));
        // With pixels 0 and 4, then 1 and 5, sharing registers, the packs give 0 1 | 4 5 and 2 3 |
        // 6 7, and the last pack gives 0 1 2 3 | 4 5 6 7.
        const __m256i p01 = _mm256_packs_epi32(horizontalSumsAvx2(vertical, first + x, w, 0),
                                               horizontalSumsAvx2(vertical, first + x, w, 1));
        const __m256i p23 = _mm256_packs_epi32(horizontalSumsAvx2(vertical, first + x, w, 2),
                                               horizontalSumsAvx2(vertical, first + x, w, 3));
        const __m256i pixels = _mm256_packus_epi16(p01, p23);
        // Eight fully opaque samples at full opacity replace what lies beneath, so they are stored
        // directly and under is not read for them. A single translucent pixel sends the whole
        // group through compositing.
        if (alpha == 256 && _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srli_epi32(pixels, 24), opaque)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), pixels);
            continue;
        }
        overFour(_mm256_castsi256_si128(pixels), under + x, d + x, alpha);
        overFour(_mm256_extracti128_si256(pixels, 1), under + x + 4, d + x + 4, alpha);
    }
    _mm256_zeroupper();
    horizontalPassSse2(vertical, first + x, weights + x, count - x, alpha, under + x, d + x);
}
#endif

// The vertical pass of a layer shrunk to less than half its width, where most source columns go
// unread: for each destination column, its tap's two neighbouring source columns (one 64-bit load
// per row), into out[8 * k ... 8 * k + 7] in the layout above.
#if !defined(__SSE2__)
void sparseVerticalPassScalar(const uint32_t* a, const uint32_t* b, const int* columns, int count, uint32_t wy,
                              uint16_t* out) {
    for (int k = 0; k < count; ++k)
        verticalPassScalar(a + columns[k], b + columns[k], 2, wy, out + 8 * k);
}
#endif

#if defined(__SSE2__)
void sparseVerticalPassSse2(const uint32_t* a, const uint32_t* b, const int* columns, int count, uint32_t wy,
                            uint16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - wy)), wb = _mm_set1_epi16(static_cast<short>(wy));
    for (int k = 0; k < count; ++k) {
        // Loads just the two pixels of the tap; a full 128-bit load would also read two pixels
        // beyond them, possibly past the end of the row.
        const __m128i pa = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + columns[k])), zero);
        const __m128i pb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + columns[k])), zero);
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(pa, wa), _mm_mullo_epi16(pb, wb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * k), _mm_srli_epi16(sum, 1));
    }
}
#endif

#if defined(GLIMRA_LAYER_AVX2)
// The pixel pairs at two source columns of a row, widened to 16 bits.
__attribute__((target("avx2"))) inline __m256i twoPairs(const uint32_t* row, int first, int second) {
    return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + first)),
                                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + second))));
}

__attribute__((target("avx2"))) void sparseVerticalPassAvx2(const uint32_t* a, const uint32_t* b, const int* columns,
                                                            int count, uint32_t wy, uint16_t* out) {
    const __m256i wa = _mm256_set1_epi16(static_cast<short>(256 - wy)), wb = _mm256_set1_epi16(static_cast<short>(wy));
    int k = 0;
    // Two taps fill one register. An odd last tap goes to the SSE2 body, which gets the rows
    // unshifted because the column numbers are absolute.
    for (; k + 2 <= count; k += 2) {
        const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(twoPairs(a, columns[k], columns[k + 1]), wa),
                                             _mm256_mullo_epi16(twoPairs(b, columns[k], columns[k + 1]), wb));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * k), _mm256_srli_epi16(sum, 1));
    }
    _mm256_zeroupper();
    sparseVerticalPassSse2(a, b, columns + k, count - k, wy, out + 8 * k);
}
#endif

}  // namespace

// Columns 10 and 13, for instance, put source columns 10, 11, 13 and 14 side by side in out, so
// the horizontal pass must be given first values 0 and 2 for them. out needs room for 8 * count
// values.
void sparseVerticalPass(const uint32_t* a, const uint32_t* b, const int* columns, int count, uint32_t wy,
                        uint16_t* out) {
#if defined(GLIMRA_LAYER_AVX2)
    if (graphics::processorHasAvx2())
        return sparseVerticalPassAvx2(a, b, columns, count, wy, out);
#endif
#if defined(__SSE2__)
    sparseVerticalPassSse2(a, b, columns, count, wy, out);
#else
    sparseVerticalPassScalar(a, b, columns, count, wy, out);
#endif
}

// ahead may be null; otherwise it names a row of at least count pixels to bring into cache while
// this one is blended. It affects speed only, never the output.
void verticalPass(const uint32_t* a, const uint32_t* b, int count, uint32_t wy, uint16_t* out, const uint32_t* ahead) {
#if defined(GLIMRA_LAYER_AVX2)
    if (graphics::processorHasAvx2())
        return verticalPassAvx2(a, b, count, wy, out, ahead);
#endif
#if defined(__SSE2__)
    verticalPassSse2(a, b, count, wy, out);
#else
    verticalPassScalar(a, b, count, wy, out);
#endif
}

// The samples of a run of destination pixels composited over under into d, each from its tap's column and
// the next in the vertical row.
void horizontalPass(const uint16_t* vertical, const int* first, const uint32_t* weights, int count, uint32_t alpha,
                    const uint32_t* under, uint32_t* d) {
#if defined(GLIMRA_LAYER_AVX2)
    if (graphics::processorHasAvx2())
        return horizontalPassAvx2(vertical, first, weights, count, alpha, under, d);
#endif
#if defined(__SSE2__)
    horizontalPassSse2(vertical, first, weights, count, alpha, under, d);
#else
    for (int x = 0; x < count; ++x) {
        const uint32_t s = horizontalSample(vertical, first[x], weights[x]);
        d[x] = over(alpha == 256 ? s : scalePixel(s, alpha), under[x]);
    }
#endif
}

void horizontalPass(const uint16_t* vertical, const int* first, const uint32_t* weights, int count, uint32_t alpha,
                    uint32_t* d) {
    // Compositing in place works because each pixel depends on the one beneath it at the same
    // index, which is read before it is overwritten.
    horizontalPass(vertical, first, weights, count, alpha, d, d);
}

}  // namespace glimra::composition::sampling
