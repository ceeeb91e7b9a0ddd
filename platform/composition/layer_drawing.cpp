#include "platform/composition/layer_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GLIMRA_LAYER_AVX2 1
#endif

#include "platform/graphics/parallel.h"

namespace glimra::composition {
namespace {

constexpr int kRowsPerBand = 16;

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

// Bilinear mix of four pixels with 8-bit weights fx, fy (0...255 standing for 0...1).
inline uint32_t bilinear(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t fx, uint32_t fy) {
    // Weights out of 256 so a full weight reproduces the pixel exactly.
    const uint32_t wx = fx + (fx >> 7), wy = fy + (fy >> 7);
    const uint32_t w11 = (wx * wy) >> 8;
    const uint32_t w10 = wx - w11;
    const uint32_t w01 = wy - w11;
    const uint32_t w00 = 256 - wx - wy + w11;
    uint32_t rb =
        (p00 & 0x00FF00FFu) * w00 + (p10 & 0x00FF00FFu) * w10 + (p01 & 0x00FF00FFu) * w01 + (p11 & 0x00FF00FFu) * w11;
    uint32_t ag = ((p00 >> 8) & 0x00FF00FFu) * w00 + ((p10 >> 8) & 0x00FF00FFu) * w10 +
                  ((p01 >> 8) & 0x00FF00FFu) * w01 + ((p11 >> 8) & 0x00FF00FFu) * w11;
    return ((rb >> 8) & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

#if defined(__SSE2__)
// Source-over of four premultiplied pixels scaled by alpha (0...256) onto four destination pixels,
// with the same arithmetic as scalePixel and over.
__attribute__((always_inline)) inline void overFour(__m128i src, uint32_t* d, uint32_t alpha) {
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
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i lo = blend(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero));
    const __m128i hi = blend(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
}
#endif

// Composites a run of premultiplied source pixels scaled by alpha (0...256) over the destination,
// with the same arithmetic as scalePixel and over, so both paths give the same bytes.
void overRow(uint32_t* d, const uint32_t* s, int count, uint32_t alpha) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= count; x += 4)
        overFour(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)), d + x, alpha);
#endif
    for (; x < count; ++x)
        d[x] = over(alpha == 256 ? s[x] : scalePixel(s[x], alpha), d[x]);
}

// The separable sampler of upright scaled layers works in two passes per destination row: the
// vertical pass blends the two source rows over the columns the row needs into 16-bit values (the
// blend times 128, so that the horizontal pass can multiply them as signed pairs); the horizontal
// pass mixes two neighbouring columns of that row per destination pixel. Both truncate, so a
// sample lies within a code of the four-weight bilinear mix and of the exact value below it.

// Vertical pass over `count` pixels: out[4 * i + c] = (a_c * (256 - wy) + b_c * wy) >> 1.
void verticalPassScalar(const uint32_t* a, const uint32_t* b, int count, uint32_t wy, uint16_t* out) {
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c)
            out[4 * i + c] =
                static_cast<uint16_t>(((a[i] >> (8 * c) & 0xFF) * (256 - wy) + (b[i] >> (8 * c) & 0xFF) * wy) >> 1);
}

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

#if defined(__SSE2__)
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
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_srli_epi16(lo, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 8), _mm_srli_epi16(hi, 1));
    }
    verticalPassScalar(a + i, b + i, count - i, wy, out + 4 * i);
}

// The horizontal taps of one pixel as four 32-bit channel sums.
inline __m128i horizontalSums(const uint16_t* vertical, int first, uint32_t weights) {
    __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vertical + 4 * first));
    pair = _mm_unpacklo_epi16(pair, _mm_unpackhi_epi64(pair, pair));  // the two columns' channels interleaved
    return _mm_srli_epi32(_mm_madd_epi16(pair, _mm_set1_epi32(static_cast<int>(weights))), 15);
}

void horizontalPassSse2(const uint16_t* vertical, const int* first, const uint32_t* weights, int count, uint32_t alpha,
                        uint32_t* d) {
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128i p01 = _mm_packs_epi32(horizontalSums(vertical, first[x], weights[x]),
                                            horizontalSums(vertical, first[x + 1], weights[x + 1]));
        const __m128i p23 = _mm_packs_epi32(horizontalSums(vertical, first[x + 2], weights[x + 2]),
                                            horizontalSums(vertical, first[x + 3], weights[x + 3]));
        overFour(_mm_packus_epi16(p01, p23), d + x, alpha);
    }
    for (; x < count; ++x) {
        const uint32_t s = horizontalSample(vertical, first[x], weights[x]);
        d[x] = over(alpha == 256 ? s : scalePixel(s, alpha), d[x]);
    }
}
#endif

#if defined(GLIMRA_LAYER_AVX2)
__attribute__((target("avx2"))) void verticalPassAvx2(const uint32_t* a, const uint32_t* b, int count, uint32_t wy,
                                                      uint16_t* out, const uint32_t* ahead) {
    const __m256i wa = _mm256_set1_epi16(static_cast<short>(256 - wy)), wb = _mm256_set1_epi16(static_cast<short>(wy));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        if (ahead != nullptr && i % 16 == 0)
            _mm_prefetch(reinterpret_cast<const char*>(ahead + i), _MM_HINT_T0);
        for (int half = 0; half < 8; half += 4) {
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
    const __m256i interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3,
                                                10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    __m256i pair = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(vertical + 4 * first[k])));
    pair = _mm256_inserti128_si256(pair, _mm_loadu_si128(reinterpret_cast<const __m128i*>(vertical + 4 * first[k + 4])),
                                   1);
    pair = _mm256_shuffle_epi8(pair, interleave);
    const __m256i w = _mm256_permutevar8x32_epi32(weights, _mm256_setr_epi32(k, k, k, k, k + 4, k + 4, k + 4, k + 4));
    return _mm256_srli_epi32(_mm256_madd_epi16(pair, w), 15);
}

__attribute__((target("avx2"))) void horizontalPassAvx2(const uint16_t* vertical, const int* first,
                                                        const uint32_t* weights, int count, uint32_t alpha,
                                                        uint32_t* d) {
    int x = 0;
    const __m256i opaque = _mm256_set1_epi32(255);
    for (; x + 8 <= count; x += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + x));
        const __m256i p01 = _mm256_packs_epi32(horizontalSumsAvx2(vertical, first + x, w, 0),
                                               horizontalSumsAvx2(vertical, first + x, w, 1));
        const __m256i p23 = _mm256_packs_epi32(horizontalSumsAvx2(vertical, first + x, w, 2),
                                               horizontalSumsAvx2(vertical, first + x, w, 3));
        const __m256i pixels = _mm256_packus_epi16(p01, p23);
        if (alpha == 256 && _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srli_epi32(pixels, 24), opaque)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), pixels);
            continue;
        }
        overFour(_mm256_castsi256_si128(pixels), d + x, alpha);
        overFour(_mm256_extracti128_si256(pixels, 1), d + x + 4, alpha);
    }
    _mm256_zeroupper();
    horizontalPassSse2(vertical, first + x, weights + x, count - x, alpha, d + x);
}

bool hasAvx2() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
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
    for (; k + 2 <= count; k += 2) {
        const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(twoPairs(a, columns[k], columns[k + 1]), wa),
                                             _mm256_mullo_epi16(twoPairs(b, columns[k], columns[k + 1]), wb));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * k), _mm256_srli_epi16(sum, 1));
    }
    _mm256_zeroupper();
    sparseVerticalPassSse2(a, b, columns + k, count - k, wy, out + 8 * k);
}
#endif

void sparseVerticalPass(const uint32_t* a, const uint32_t* b, const int* columns, int count, uint32_t wy,
                        uint16_t* out) {
#if defined(GLIMRA_LAYER_AVX2)
    if (hasAvx2())
        return sparseVerticalPassAvx2(a, b, columns, count, wy, out);
#endif
#if defined(__SSE2__)
    sparseVerticalPassSse2(a, b, columns, count, wy, out);
#else
    sparseVerticalPassScalar(a, b, columns, count, wy, out);
#endif
}

void verticalPass(const uint32_t* a, const uint32_t* b, int count, uint32_t wy, uint16_t* out, const uint32_t* ahead) {
#if defined(GLIMRA_LAYER_AVX2)
    if (hasAvx2())
        return verticalPassAvx2(a, b, count, wy, out, ahead);
#endif
#if defined(__SSE2__)
    verticalPassSse2(a, b, count, wy, out);
#else
    verticalPassScalar(a, b, count, wy, out);
#endif
}

// The samples of a run of destination pixels composited over d, each from its tap's column and
// the next in the vertical row.
void horizontalPass(const uint16_t* vertical, const int* first, const uint32_t* weights, int count, uint32_t alpha,
                    uint32_t* d) {
#if defined(GLIMRA_LAYER_AVX2)
    if (hasAvx2())
        return horizontalPassAvx2(vertical, first, weights, count, alpha, d);
#endif
#if defined(__SSE2__)
    horizontalPassSse2(vertical, first, weights, count, alpha, d);
#else
    for (int x = 0; x < count; ++x) {
        const uint32_t s = horizontalSample(vertical, first[x], weights[x]);
        d[x] = over(alpha == 256 ? s : scalePixel(s, alpha), d[x]);
    }
#endif
}

bool isIntegerTranslation(const media::AffineTransform& t) {
    return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == std::floor(t.tx) && t.ty == std::floor(t.ty) &&
           std::abs(t.tx) < 1e6 && std::abs(t.ty) < 1e6;
}

void drawTranslated(graphics::Frame& destination, const graphics::Frame& source, int dx, int dy, uint32_t alpha) {
    const int x0 = std::max(0, dx), x1 = std::min(destination.width(), dx + source.width());
    const int y0 = std::max(0, dy), y1 = std::min(destination.height(), dy + source.height());
    if (x0 >= x1 || y0 >= y1)
        return;
    graphics::parallelFor(y1 - y0, kRowsPerBand, [&](int begin, int end) {
        for (int y = y0 + begin; y < y0 + end; ++y) {
            uint32_t* d = destination.row(y);
            const uint32_t* s = source.row(y - dy) - dx;
            overRow(d + x0, s + x0, x1 - x0, alpha);
        }
    });
}

}  // namespace

void drawPixelsOver(uint32_t* destination, const uint32_t* source, int count) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= count; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, _mm_setzero_si128())) != 0xFFFF)
            overFour(s, destination + x, 256);
    }
#endif
    for (; x < count; ++x)
        destination[x] = over(source[x], destination[x]);
}

void drawLayer(graphics::Frame& destination, const graphics::Frame& source, const media::AffineTransform& t,
               float opacity) {
    if (!destination || !source || !(opacity > 0.0f))
        return;
    const uint32_t alpha = static_cast<uint32_t>(std::lround(std::min(opacity, 1.0f) * 256.0f));
    if (alpha == 0)
        return;
    destination.makeWritable();

    if (isIntegerTranslation(t)) {
        drawTranslated(destination, source, static_cast<int>(t.tx), static_cast<int>(t.ty), alpha);
        return;
    }

    const double det = t.a * t.d - t.b * t.c;
    if (!std::isfinite(det) || std::abs(det) < 1e-12)
        return;
    // Destination to source.
    const double ia = t.d / det, ib = -t.b / det, ic = -t.c / det, id = t.a / det;
    const double itx = -(ia * t.tx + ic * t.ty), ity = -(ib * t.tx + id * t.ty);

    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    t.bounds({source.width(), source.height()}, minX, minY, maxX, maxY);
    // One extra pixel around the footprint for the antialiased edge.
    const int x0 = std::max(0, static_cast<int>(std::floor(minX)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(minY)) - 1);
    const int x1 = std::min(destination.width(), static_cast<int>(std::ceil(maxX)) + 1);
    const int y1 = std::min(destination.height(), static_cast<int>(std::ceil(maxY)) + 1);
    if (x0 >= x1 || y0 >= y1)
        return;

    const int sw = source.width(), sh = source.height();
    constexpr double kOne = 65536.0;
    graphics::parallelFor(y1 - y0, kRowsPerBand, [&](int begin, int end) {
        for (int y = y0 + begin; y < y0 + end; ++y) {
            uint32_t* d = destination.row(y);
            // Pixel centres map to source pixel centres; sample positions are kept in 16.16 fixed point,
            // offset by half a pixel so the integer part names the top-left of the four neighbours.
            const double cx = x0 + 0.5, cy = y + 0.5;
            int64_t u = std::llround((ia * cx + ic * cy + itx - 0.5) * kOne);
            int64_t v = std::llround((ib * cx + id * cy + ity - 0.5) * kOne);
            const int64_t du = std::llround(ia * kOne), dv = std::llround(ib * kOne);
            for (int x = x0; x < x1; ++x, u += du, v += dv) {
                const int64_t iu = u >> 16, iv = v >> 16;
                if (iu < -1 || iv < -1 || iu >= sw || iv >= sh)
                    continue;
                const uint32_t fx = static_cast<uint32_t>((u >> 8) & 0xFF), fy = static_cast<uint32_t>((v >> 8) & 0xFF);
                const int ix = static_cast<int>(iu), iy = static_cast<int>(iv);
                uint32_t p00, p10, p01, p11;
                if (ix >= 0 && iy >= 0 && ix + 1 < sw && iy + 1 < sh) {
                    const uint32_t* r0 = source.row(iy) + ix;
                    const uint32_t* r1 = source.row(iy + 1) + ix;
                    p00 = r0[0], p10 = r0[1], p01 = r1[0], p11 = r1[1];
                } else {
                    auto at = [&](int sx, int sy) -> uint32_t {
                        return (sx < 0 || sy < 0 || sx >= sw || sy >= sh) ? 0u : source.row(sy)[sx];
                    };
                    p00 = at(ix, iy), p10 = at(ix + 1, iy), p01 = at(ix, iy + 1), p11 = at(ix + 1, iy + 1);
                }
                uint32_t s = bilinear(p00, p10, p01, p11, fx, fy);
                if (alpha != 256)
                    s = scalePixel(s, alpha);
                d[x] = over(s, d[x]);
            }
        }
    });
}

}  // namespace glimra::composition

namespace glimra::composition {
namespace {

// The covered share (0 ... 1) of the pixel whose centre is (px, py), from the signed distance to
// the rounded rectangle's outline.
struct RoundedCoverage {
    double cx, cy, halfWidth, halfHeight, radius;

    double at(double px, double py) const {
        const double qx = std::abs(px - cx) - (halfWidth - radius);
        const double qy = std::abs(py - cy) - (halfHeight - radius);
        const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
        const double distance = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - radius;
        return std::clamp(0.5 - distance, 0.0, 1.0);
    }
};

// The share of the pixel span [i, i + 1) that lies inside [low, high).
inline double spanCoverage(int i, double low, double high) {
    return std::clamp(std::min(high, i + 1.0) - std::max(low, static_cast<double>(i)), 0.0, 1.0);
}

bool finiteClip(const LayerClip& clip) {
    return std::isfinite(clip.x) && std::isfinite(clip.y) && std::isfinite(clip.width) && std::isfinite(clip.height) &&
           clip.width > 0 && clip.height > 0;
}

}  // namespace

ClippedLayer::ClippedLayer(const graphics::Frame& source, const media::AffineTransform& t, float opacity,
                           const LayerClip& clip, int destinationWidth, int destinationHeight) {
    if (!source || !(opacity > 0.0f) || !finiteClip(clip))
        return;
    alpha_ = static_cast<uint32_t>(std::lround(std::min(opacity, 1.0f) * 256.0f));
    if (alpha_ == 0)
        return;
    const double det = t.a * t.d - t.b * t.c;
    if (!std::isfinite(det) || std::abs(det) < 1e-12 || !std::isfinite(t.tx) || !std::isfinite(t.ty))
        return;
    ia_ = t.d / det, ib_ = -t.b / det, ic_ = -t.c / det, id_ = t.a / det;
    itx_ = -(ia_ * t.tx + ic_ * t.ty), ity_ = -(ib_ * t.tx + id_ * t.ty);
    upright_ = (t.b == 0 && t.c == 0) || (t.a == 0 && t.d == 0);

    t.bounds({source.width(), source.height()}, minX_, minY_, maxX_, maxY_);
    if (!upright_) {  // room for the faded edge of transparent-edge sampling
        minX_ -= 1, minY_ -= 1, maxX_ += 1, maxY_ += 1;
    }
    const double clipRight = clip.x + clip.width, clipBottom = clip.y + clip.height;
    const int x0 = std::max(0, static_cast<int>(std::floor(std::max(minX_, clip.x))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::max(minY_, clip.y))));
    const int x1 = std::min(destinationWidth, static_cast<int>(std::ceil(std::min(maxX_, clipRight))));
    const int y1 = std::min(destinationHeight, static_cast<int>(std::ceil(std::min(maxY_, clipBottom))));
    if (x0 >= x1 || y0 >= y1)
        return;
    source_ = source;
    clip_ = clip;
    x0_ = x0, x1_ = x1, y0_ = y0, y1_ = y1;
    radius_ =
        std::clamp(std::isnan(clip.cornerRadius) ? 0.0 : clip.cornerRadius, 0.0, std::min(clip.width, clip.height) / 2);
    shifted_ = isIntegerTranslation(t);
    shiftX_ = shifted_ ? static_cast<int>(t.tx) : 0, shiftY_ = shifted_ ? static_cast<int>(t.ty) : 0;
    const int sw = source.width();
    constexpr double kOne = 65536.0;
    // Without rotation or shear a column always samples the same source columns: work them out once.
    separable_ = t.b == 0 && t.c == 0;
    if (separable_) {
        tapFirst_.resize(x1 - x0);
        tapWeights_.resize(x1 - x0);
        tapBegin_ = sw, tapEnd_ = 0;
        for (int x = x0; x < x1; ++x) {
            const int64_t u = std::llround((ia_ * (x + 0.5) + itx_ - 0.5) * kOne);
            const int64_t iu = u >> 16;
            int first = static_cast<int>(std::clamp<int64_t>(iu, 0, sw - 1));
            const uint32_t fraction = static_cast<uint32_t>((u >> 8) & 0xFF);
            uint32_t wx = iu < 0 || iu >= sw - 1 ? 0 : fraction + (fraction >> 7);
            if (first == sw - 1 && sw > 1)  // the last column as the second of a pair, so no read passes the row
                first = sw - 2, wx = 256;
            tapFirst_[x - x0] = first;
            tapWeights_[x - x0] = (256 - wx) | wx << 16;
            tapBegin_ = std::min(tapBegin_, first), tapEnd_ = std::max(tapEnd_, std::min(first + 2, sw));
        }
        // A layer shrunk to less than half its width reads only its taps' columns.
        sparse_ = sw > 1 && 2 * (x1 - x0) < tapEnd_ - tapBegin_;
        if (sparse_)
            tapColumns_ = tapFirst_;
        for (int k = 0; k < x1 - x0; ++k)
            tapFirst_[k] = sparse_ ? 2 * k : tapFirst_[k] - tapBegin_;
    }
    constant_ = source.width() == 1 && source.height() == 1;
}

void ClippedLayer::drawRows(graphics::Frame& destination, int begin, int end) const {
    begin = std::max(begin, y0_), end = std::min(end, y1_);
    if (begin >= end)
        return;
    const graphics::Frame& source = source_;
    const int x0 = x0_, x1 = x1_;
    const double minX = minX_, minY = minY_, maxX = maxX_, maxY = maxY_;
    const double clipRight = clip_.x + clip_.width, clipBottom = clip_.y + clip_.height;
    const double radius = radius_;
    const RoundedCoverage rounded{clip_.x + clip_.width / 2, clip_.y + clip_.height / 2, clip_.width / 2,
                                  clip_.height / 2, radius};
    const int sw = source.width(), sh = source.height();
    const uint32_t alpha = alpha_;
    constexpr double kOne = 65536.0;
    const int64_t dvRow = std::llround(id_ * kOne);
    // The constant layer's samples of a row's wholly covered span.
    std::vector<uint32_t> line;
    if (constant_)
        line.assign(static_cast<size_t>(x1 - x0), source.row(0)[0]);
    // The separable sampler's vertical row, with one more column that no weight reads.
    std::vector<uint16_t> vertical;
    const bool twoPasses = separable_ && !constant_ && !shifted_;
    if (twoPasses)
        vertical.assign(4 * static_cast<size_t>(sparse_ ? 2 * (x1 - x0) : tapEnd_ - tapBegin_ + 1), 0);
    for (int y = begin; y < end; ++y) {
        const double rowCover = upright_ ? spanCoverage(y, minY, maxY) : 1.0;
        if (rowCover <= 0)
            continue;
        uint32_t* d = destination.row(y);
        const double py = y + 0.5;
        // Columns whose pixels are wholly covered on this row.
        int fullBegin = x1, fullEnd = x1;
        if (rowCover >= 1 && y >= clip_.y && y + 1 <= clipBottom) {
            const bool cornerBand = py < clip_.y + radius || py > clipBottom - radius;
            const double inset = cornerBand ? radius : 0.0;
            double left = clip_.x + inset, right = clipRight - inset;
            if (upright_)
                left = std::max(left, minX), right = std::min(right, maxX);
            fullBegin = std::clamp(static_cast<int>(std::ceil(left)), x0, x1);
            fullEnd = std::clamp(static_cast<int>(std::floor(right)), fullBegin, x1);
        }
        const double cx = x0 + 0.5;
        const int64_t u0 = std::llround((ia_ * cx + ic_ * py + itx_ - 0.5) * kOne);
        const int64_t v0 = std::llround((ib_ * cx + id_ * py + ity_ - 0.5) * kOne);
        const int64_t du = std::llround(ia_ * kOne), dv = std::llround(ib_ * kOne);
        if (twoPasses) {
            const int64_t iv = v0 >> 16;
            const int ay = static_cast<int>(std::clamp<int64_t>(iv, 0, sh - 1));
            const int by = static_cast<int>(std::clamp<int64_t>(iv + 1, 0, sh - 1));
            const uint32_t fraction = by == ay ? 0 : static_cast<uint32_t>((v0 >> 8) & 0xFF);
            const int aheadRow = static_cast<int>(std::clamp<int64_t>((v0 + dvRow) >> 16, 0, sh - 1)) + 1;
            if (sparse_)
                sparseVerticalPass(source.row(ay), source.row(by), tapColumns_.data(), x1 - x0,
                                   fraction + (fraction >> 7), vertical.data());
            else
                verticalPass(
                    source.row(ay) + tapBegin_, source.row(by) + tapBegin_, tapEnd_ - tapBegin_,
                    fraction + (fraction >> 7), vertical.data(),
                    aheadRow > by && aheadRow < sh && y + 1 < end ? source.row(aheadRow) + tapBegin_ : nullptr);
        }
        auto sample = [&](int x) -> uint32_t {
            if (constant_)
                return source.row(0)[0];
            if (shifted_)  // samples fall on pixel centres
                return source.row(std::clamp(y - shiftY_, 0, sh - 1))[std::clamp(x - shiftX_, 0, sw - 1)];
            if (separable_)
                return horizontalSample(vertical.data(), tapFirst_[x - x0], tapWeights_[x - x0]);
            const int64_t u = u0 + du * (x - x0), v = v0 + dv * (x - x0);
            const int64_t iu = u >> 16, iv = v >> 16;
            const uint32_t fx = static_cast<uint32_t>((u >> 8) & 0xFF), fy = static_cast<uint32_t>((v >> 8) & 0xFF);
            if (upright_) {
                const int ax = static_cast<int>(std::clamp<int64_t>(iu, 0, sw - 1));
                const int bx = static_cast<int>(std::clamp<int64_t>(iu + 1, 0, sw - 1));
                const int ay = static_cast<int>(std::clamp<int64_t>(iv, 0, sh - 1));
                const int by = static_cast<int>(std::clamp<int64_t>(iv + 1, 0, sh - 1));
                const uint32_t* r0 = source.row(ay);
                const uint32_t* r1 = source.row(by);
                return bilinear(r0[ax], r0[bx], r1[ax], r1[bx], fx, fy);
            }
            if (iu < -1 || iv < -1 || iu >= sw || iv >= sh)
                return 0u;
            const int ix = static_cast<int>(iu), iy = static_cast<int>(iv);
            auto at = [&](int sx, int sy) -> uint32_t {
                return (sx < 0 || sy < 0 || sx >= sw || sy >= sh) ? 0u : source.row(sy)[sx];
            };
            return bilinear(at(ix, iy), at(ix + 1, iy), at(ix, iy + 1), at(ix + 1, iy + 1), fx, fy);
        };
        auto edgePixel = [&](int x) {
            double cover = rowCover * rounded.at(x + 0.5, py);
            if (upright_)
                cover *= spanCoverage(x, minX, maxX);
            const uint32_t weight = static_cast<uint32_t>(std::lround(cover * alpha));
            if (weight == 0)
                return;
            d[x] = over(scalePixel(sample(x), weight), d[x]);
        };
        for (int x = x0; x < fullBegin; ++x)
            edgePixel(x);
        if (shifted_) {
            const uint32_t* s = source.row(y - shiftY_) - shiftX_;
            overRow(d + fullBegin, s + fullBegin, fullEnd - fullBegin, alpha);
        } else if (constant_) {
            overRow(d + fullBegin, line.data(), fullEnd - fullBegin, alpha);
        } else if (separable_) {
            horizontalPass(vertical.data(), tapFirst_.data() + (fullBegin - x0), tapWeights_.data() + (fullBegin - x0),
                           fullEnd - fullBegin, alpha, d + fullBegin);
        } else {
            for (int x = fullBegin; x < fullEnd; ++x) {
                const uint32_t s = sample(x);
                d[x] = over(alpha == 256 ? s : scalePixel(s, alpha), d[x]);
            }
        }
        for (int x = fullEnd; x < x1; ++x)
            edgePixel(x);
    }
}

void drawLayer(graphics::Frame& destination, const graphics::Frame& source, const media::AffineTransform& t,
               float opacity, const LayerClip& clip) {
    if (!destination)
        return;
    const ClippedLayer layer(source, t, opacity, clip, destination.width(), destination.height());
    if (layer.firstRow() >= layer.endRow())
        return;
    destination.makeWritable();
    graphics::parallelFor(layer.endRow() - layer.firstRow(), kRowsPerBand, [&](int begin, int end) {
        layer.drawRows(destination, layer.firstRow() + begin, layer.firstRow() + end);
    });
}

}  // namespace glimra::composition
