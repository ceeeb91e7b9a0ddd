#include "platform/graphics/color_space.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/graphics/wide_vectors.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace glimra::graphics {

namespace {

constexpr int kSegments = detail::kTransferSegments;
// Encoding to 8 bits reads the nearest of this many steps: fine enough that every 8-bit value
// survives a round trip through linear light (the steepest part of the curve moves at most 0.1
// of a code per step).
constexpr int kEncodeSteps = 16384;

struct Tables {
    float codeToLinear[256];
    float reciprocal[256];          // 1 / alpha code, 0 for code 0
    float toLinear[kSegments + 2];  // sRGB value on a uniform grid -> linear (one guard entry)
    float toSrgb[kSegments + 2];    // linear value on a uniform grid -> sRGB
    float encodeNearest[kEncodeSteps + 1];
    // encodeNearest as an opaque pixel's code; three bytes of padding let a four-byte gather read
    // the last step.
    uint8_t opaqueCode[kEncodeSteps + 4] = {};

    Tables() {
        for (int i = 0; i < 256; ++i) {
            codeToLinear[i] = srgbToLinear(i / 255.0f);
            reciprocal[i] = i == 0 ? 0.0f : 1.0f / static_cast<float>(i);
        }
        for (int i = 0; i <= kSegments + 1; ++i) {
            const float x = static_cast<float>(i > kSegments ? kSegments : i) / kSegments;
            toLinear[i] = srgbToLinear(x);
            toSrgb[i] = linearToSrgb(x);
        }
        for (int i = 0; i <= kEncodeSteps; ++i) {
            encodeNearest[i] = linearToSrgb(static_cast<float>(i) / kEncodeSteps);
            opaqueCode[i] = static_cast<uint8_t>(encodeNearest[i] * 255.0f + 0.5f);
        }
    }
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

inline float lookup(const float* table, float v) {
    const float f = clamp01(v) * kSegments;
    const int i = static_cast<int>(f);
    const float t = f - static_cast<float>(i);
    return table[i] + (table[i + 1] - table[i]) * t;
}

template <bool kPremultiply>
__attribute__((always_inline)) inline void decodeOne(const Tables& t, uint32_t p, float* out) {
    const uint32_t a = p >> 24;
    if (a == 255) {
        out[0] = t.codeToLinear[(p >> 16) & 0xFF];
        out[1] = t.codeToLinear[(p >> 8) & 0xFF];
        out[2] = t.codeToLinear[p & 0xFF];
        out[3] = 1.0f;
    } else if (a == 0) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
    } else {
        const float inv = t.reciprocal[a];
        const float alpha = static_cast<float>(a) * (1.0f / 255.0f);
        const float scale = kPremultiply ? alpha : 1.0f;
        out[0] = lookup(t.toLinear, static_cast<float>((p >> 16) & 0xFF) * inv) * scale;
        out[1] = lookup(t.toLinear, static_cast<float>((p >> 8) & 0xFF) * inv) * scale;
        out[2] = lookup(t.toLinear, static_cast<float>(p & 0xFF) * inv) * scale;
        out[3] = alpha;
    }
}

template <bool kPremultiply>
void scalarDecode(const uint32_t* source, float* rgba, int count) {
    const Tables& t = tables();
    for (int x = 0; x < count; ++x)
        decodeOne<kPremultiply>(t, source[x], rgba + 4 * x);
}

inline float encodeChannel(const Tables& t, float v) {
    return t.encodeNearest[static_cast<int>(clamp01(v) * kEncodeSteps + 0.5f)];
}

inline uint32_t encodeOne(const Tables& t, float r, float g, float b, int alphaCode) {
    const float a = static_cast<float>(alphaCode);
    const uint32_t cr = static_cast<uint32_t>(encodeChannel(t, r) * a + 0.5f);
    const uint32_t cg = static_cast<uint32_t>(encodeChannel(t, g) * a + 0.5f);
    const uint32_t cb = static_cast<uint32_t>(encodeChannel(t, b) * a + 0.5f);
    return static_cast<uint32_t>(alphaCode) << 24 | cr << 16 | cg << 8 | cb;
}

void scalarEncodePremultiplied(const float* rgba, uint32_t* destination, int count) {
    const Tables& t = tables();
    for (int x = 0; x < count; ++x) {
        const float* in = rgba + 4 * x;
        const float alpha = clamp01(in[3]);
        if (alpha >= 1.0f) {  // opaque: the colour is already straight
            // The three channels clamped and placed on the table's steps at once (NaN to 0).
            typedef float Floats __attribute__((vector_size(16)));
            typedef int Ints __attribute__((vector_size(16)));
            Floats v;
            std::memcpy(&v, in, sizeof v);
            v = v > 0.0f ? v : 0.0f;
            v = v < 1.0f ? v : 1.0f;
            const Ints step = __builtin_convertvector(v * static_cast<float>(kEncodeSteps) + 0.5f, Ints);
            destination[x] = 0xFF000000u | static_cast<uint32_t>(t.opaqueCode[step[0]]) << 16 |
                             static_cast<uint32_t>(t.opaqueCode[step[1]]) << 8 | t.opaqueCode[step[2]];
            continue;
        }
        const int alphaCode = static_cast<int>(alpha * 255.0f + 0.5f);
        if (alphaCode == 0) {
            destination[x] = 0;
            continue;
        }
        const float inv = 1.0f / alpha;
        destination[x] = encodeOne(t, in[0] * inv, in[1] * inv, in[2] * inv, alphaCode);
    }
}

void scalarEncodeStraight(const float* rgba, uint32_t* destination, int count) {
    const Tables& t = tables();
    for (int x = 0; x < count; ++x) {
        const float* in = rgba + 4 * x;
        const int alphaCode = toByte(in[3]);
        destination[x] = alphaCode == 0 ? 0 : encodeOne(t, in[0], in[1], in[2], alphaCode);
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define GLIMRA_WIDE_CODEC 1

// Eight pixels at a time on processors with AVX2 (picked at run time), lane by lane the same
// arithmetic as the scalar loops, so the bytes and floats come out the same. Each returns the
// pixels it did, a multiple of eight; the caller does the rest.

// Floats of eight pixels to four vectors of one channel each, and back.
__attribute__((target("avx2"))) inline void loadChannels(const float* in, __m256& r, __m256& g, __m256& b, __m256& a) {
    // Pixels 0-3 in the low halves and 4-7 in the high ones, then each half turned to channels.
    const __m256 p0 = _mm256_loadu2_m128(in + 16, in), p1 = _mm256_loadu2_m128(in + 20, in + 4);
    const __m256 p2 = _mm256_loadu2_m128(in + 24, in + 8), p3 = _mm256_loadu2_m128(in + 28, in + 12);
    const __m256 t0 = _mm256_unpacklo_ps(p0, p1), t1 = _mm256_unpacklo_ps(p2, p3);
    const __m256 t2 = _mm256_unpackhi_ps(p0, p1), t3 = _mm256_unpackhi_ps(p2, p3);
    r = _mm256_shuffle_ps(t0, t1, 0x44);
    g = _mm256_shuffle_ps(t0, t1, 0xEE);
    b = _mm256_shuffle_ps(t2, t3, 0x44);
    a = _mm256_shuffle_ps(t2, t3, 0xEE);
}

__attribute__((target("avx2"))) inline void storeChannels(float* out, __m256 r, __m256 g, __m256 b, __m256 a) {
    // Each half of the four shuffles holds pixels n and n + 4.
    const __m256 t0 = _mm256_unpacklo_ps(r, g), t1 = _mm256_unpacklo_ps(b, a);
    const __m256 t2 = _mm256_unpackhi_ps(r, g), t3 = _mm256_unpackhi_ps(b, a);
    _mm256_storeu2_m128(out + 16, out, _mm256_shuffle_ps(t0, t1, 0x44));
    _mm256_storeu2_m128(out + 20, out + 4, _mm256_shuffle_ps(t0, t1, 0xEE));
    _mm256_storeu2_m128(out + 24, out + 8, _mm256_shuffle_ps(t2, t3, 0x44));
    _mm256_storeu2_m128(out + 28, out + 12, _mm256_shuffle_ps(t2, t3, 0xEE));
}

// clamp01 of each lane: max and min give their second operand for NaN, so NaN becomes 0.
__attribute__((target("avx2"))) inline __m256 clampLanes(__m256 v) {
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// With premultiplied input the colour is divided by alpha first; alpha 0 gives lanes that the
// zero alpha code clears. A group the same, bit for bit, as the one before it (flat areas, common
// on screen content) takes its pixels again.
template <bool kPremultiplied>
__attribute__((target("avx2"))) int encodeWide(const Tables& t, const float* rgba, uint32_t* destination, int count) {
    const int* opaqueCodes = reinterpret_cast<const int*>(t.opaqueCode);
    const __m256 one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const __m256 steps = _mm256_set1_ps(static_cast<float>(kEncodeSteps)), codeScale = _mm256_set1_ps(255.0f);
    const __m256i opaque = _mm256_set1_epi32(255), lowByte = _mm256_set1_epi32(0xFF);
    __m256i last[4] = {}, lastPixels = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const float* in = rgba + 4 * x;
        __m256i bits[4];
        for (int i = 0; i < 4; ++i)
            bits[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 8 * i));
        const __m256i same = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpeq_epi32(bits[0], last[0]), _mm256_cmpeq_epi32(bits[1], last[1])),
            _mm256_and_si256(_mm256_cmpeq_epi32(bits[2], last[2]), _mm256_cmpeq_epi32(bits[3], last[3])));
        if (x > 0 && _mm256_movemask_epi8(same) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + x), lastPixels);
            continue;
        }
        for (int i = 0; i < 4; ++i)
            last[i] = bits[i];
        __m256 channels[3], a;
        loadChannels(in, channels[0], channels[1], channels[2], a);
        const __m256 alpha = clampLanes(a);
        const __m256i alphaCode = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(alpha, codeScale), half));
        // Alpha 1 divides nothing (x / 1 is x), which spares the division in most groups.
        const bool divide = kPremultiplied && _mm256_movemask_ps(_mm256_cmp_ps(alpha, one, _CMP_EQ_OQ)) != 0xFF;
        const __m256 inverse = divide ? _mm256_div_ps(one, alpha) : one;
        // All opaque: the byte table holds the float table times 255, rounded. Otherwise the encoded
        // value times the alpha code, rounded; a zero alpha code gives zero codes.
        const bool allOpaque = _mm256_movemask_epi8(_mm256_cmpeq_epi32(alphaCode, opaque)) == -1;
        const __m256 alphaScale = _mm256_cvtepi32_ps(alphaCode);
        __m256i pixels = _mm256_slli_epi32(alphaCode, 24);
        for (int c = 0; c < 3; ++c) {
            const __m256 v = clampLanes(divide ? _mm256_mul_ps(channels[c], inverse) : channels[c]);
            const __m256i step = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, steps), half));
            __m256i code;
            if (allOpaque) {
                code = _mm256_and_si256(_mm256_i32gather_epi32(opaqueCodes, step, 1), lowByte);
            } else {
                const __m256 encoded = _mm256_i32gather_ps(t.encodeNearest, step, 4);
                code = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(encoded, alphaScale), half));
            }
            pixels = _mm256_or_si256(pixels, _mm256_sll_epi32(code, _mm_cvtsi32_si128(16 - 8 * c)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + x), pixels);
        lastPixels = pixels;
    }
    return x;
}

// Groups of eight opaque pixels with the linear values gathered from the code table; other
// groups pixel by pixel (gathering the two ends of each interpolation costs more than that). A
// group the same as the one before it (flat areas) takes its floats again.
template <bool kPremultiply>
__attribute__((target("avx2"))) int decodeWide(const Tables& t, const uint32_t* source, float* rgba, int count) {
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256i last = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + x));
        float* out = rgba + 4 * x;
        if (x > 0 && _mm256_movemask_epi8(_mm256_cmpeq_epi32(p, last)) == -1) {
            std::memcpy(out, out - 32, 32 * sizeof(float));
            continue;
        }
        last = p;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srli_epi32(p, 24), lowByte)) != -1) {
            for (int i = 0; i < 8; ++i)
                decodeOne<kPremultiply>(t, source[x + i], out + 4 * i);
            continue;
        }
        const __m256 r = _mm256_i32gather_ps(t.codeToLinear, _mm256_and_si256(_mm256_srli_epi32(p, 16), lowByte), 4);
        const __m256 g = _mm256_i32gather_ps(t.codeToLinear, _mm256_and_si256(_mm256_srli_epi32(p, 8), lowByte), 4);
        const __m256 b = _mm256_i32gather_ps(t.codeToLinear, _mm256_and_si256(p, lowByte), 4);
        storeChannels(out, r, g, b, one);
    }
    return x;
}
#endif

template <bool kPremultiply>
void decode(const uint32_t* source, float* rgba, int count) {
    int x = 0;
#if defined(GLIMRA_WIDE_CODEC)
    if (processorHasAvx2())
        x = decodeWide<kPremultiply>(tables(), source, rgba, count);
#endif
    scalarDecode<kPremultiply>(source + x, rgba + 4 * x, count - x);
}

}  // namespace

float srgbToLinear(float encoded) {
    const float v = clamp01(encoded);
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float linear) {
    const float v = clamp01(linear);
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

float srgbToLinearFast(float encoded) {
    return lookup(tables().toLinear, encoded);
}
float linearToSrgbFast(float linear) {
    return lookup(tables().toSrgb, linear);
}

void decodePremultiplied(const uint32_t* source, float* rgba, int count) {
    decode<true>(source, rgba, count);
}
void decodeStraight(const uint32_t* source, float* rgba, int count) {
    decode<false>(source, rgba, count);
}

void encodePremultiplied(const float* rgba, uint32_t* destination, int count) {
    int x = 0;
#if defined(GLIMRA_WIDE_CODEC)
    if (processorHasAvx2())
        x = encodeWide<true>(tables(), rgba, destination, count);
#endif
    scalarEncodePremultiplied(rgba + 4 * x, destination + x, count - x);
}

void encodeStraight(const float* rgba, uint32_t* destination, int count) {
    int x = 0;
#if defined(GLIMRA_WIDE_CODEC)
    if (processorHasAvx2())
        x = encodeWide<false>(tables(), rgba, destination, count);
#endif
    scalarEncodeStraight(rgba + 4 * x, destination + x, count - x);
}

uint32_t encodePixel(float r, float g, float b, float a) {
    const float rgba[4] = {r, g, b, a};
    uint32_t out = 0;
    encodeStraight(rgba, &out, 1);
    return out;
}

namespace detail {
void decodePremultipliedScalar(const uint32_t* source, float* rgba, int count) {
    scalarDecode<true>(source, rgba, count);
}
void decodeStraightScalar(const uint32_t* source, float* rgba, int count) {
    scalarDecode<false>(source, rgba, count);
}
void encodePremultipliedScalar(const float* rgba, uint32_t* destination, int count) {
    scalarEncodePremultiplied(rgba, destination, count);
}
void encodeStraightScalar(const float* rgba, uint32_t* destination, int count) {
    scalarEncodeStraight(rgba, destination, count);
}

const float* srgbCodeToLinearTable() {
    return tables().codeToLinear;
}
const float* srgbToLinearTable() {
    return tables().toLinear;
}
const float* linearToSrgbTable() {
    return tables().toSrgb;
}
}  // namespace detail

}  // namespace glimra::graphics
