#include "platform/graphics/color_space.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace glimra::graphics {

namespace {

constexpr int kSegments = detail::kTransferSegments;
// Encoding to 8 bits reads the nearest of this many steps: fine enough that every 8-bit value
// survives a round trip through linear light (the steepest part of the curve moves at most 0.1
// of a code per step).
constexpr int kEncodeSteps = 16384;

struct Tables {
  float codeToLinear[256];
  float reciprocal[256];           // 1 / alpha code, 0 for code 0
  float toLinear[kSegments + 2];   // sRGB value on a uniform grid -> linear (one guard entry)
  float toSrgb[kSegments + 2];     // linear value on a uniform grid -> sRGB
  float encodeNearest[kEncodeSteps + 1];
  uint8_t opaqueCode[kEncodeSteps + 1];  // encodeNearest as an opaque pixel's code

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
void decode(const uint32_t* source, float* rgba, int count) {
  const Tables& t = tables();
  for (int x = 0; x < count; ++x) {
    const uint32_t p = source[x];
    const uint32_t a = p >> 24;
    float* out = rgba + 4 * x;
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

}  // namespace

float srgbToLinear(float encoded) {
  const float v = clamp01(encoded);
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float linear) {
  const float v = clamp01(linear);
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

float srgbToLinearFast(float encoded) { return lookup(tables().toLinear, encoded); }
float linearToSrgbFast(float linear) { return lookup(tables().toSrgb, linear); }

void decodePremultiplied(const uint32_t* source, float* rgba, int count) { decode<true>(source, rgba, count); }
void decodeStraight(const uint32_t* source, float* rgba, int count) { decode<false>(source, rgba, count); }

void encodePremultiplied(const float* rgba, uint32_t* destination, int count) {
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

void encodeStraight(const float* rgba, uint32_t* destination, int count) {
  const Tables& t = tables();
  for (int x = 0; x < count; ++x) {
    const float* in = rgba + 4 * x;
    const int alphaCode = toByte(in[3]);
    destination[x] = alphaCode == 0 ? 0 : encodeOne(t, in[0], in[1], in[2], alphaCode);
  }
}

uint32_t encodePixel(float r, float g, float b, float a) {
  const float rgba[4] = {r, g, b, a};
  uint32_t out = 0;
  encodeStraight(rgba, &out, 1);
  return out;
}

namespace detail {
const float* srgbCodeToLinearTable() { return tables().codeToLinear; }
const float* srgbToLinearTable() { return tables().toLinear; }
const float* linearToSrgbTable() { return tables().toSrgb; }
}  // namespace detail

}  // namespace glimra::graphics
