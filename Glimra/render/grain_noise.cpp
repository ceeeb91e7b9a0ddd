#include "Glimra/render/grain_noise.h"

#include <algorithm>

#include "platform/graphics/color_pipeline.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"
#include "platform/graphics/wide_vectors.h"

namespace glimra::render {

namespace {

constexpr uint32_t kGrainSeed = 0x6a7261u;
constexpr int kRowsPerBand = 16;

}  // namespace

GrainNoise::GrainNoise(float contrast) {
    // The noise is grey, so the contrast is one lookup per code: run it once over every grey level.
    graphics::Frame levels = graphics::Frame::allocate(256, 1);
    for (uint32_t code = 0; code < 256; ++code)
        levels.row(0)[code] = 0xFF000000u | code * 0x010101u;
    graphics::ColorPipeline().brightnessContrastSaturation(0, contrast, 0).apply(levels);
    for (int code = 0; code < 256; ++code)
        levels_[code] = levels.pixel(code, 0);
}

namespace {

// The noise codes of pixels x0 ... x0 + count - 1 of row y: the top 8 bits of each position's hash,
// as the library's grey noise takes them.
GLIMRA_WIDE_VECTORS void noiseCodes(int y, int x0, int count, uint8_t* codes) {
    for (int i = 0; i < count; ++i)
        codes[i] = static_cast<uint8_t>(graphics::hashPosition(x0 + i, y, kGrainSeed) >> 24);
}

}  // namespace

void GrainNoise::codes(int y, int x0, int count, uint8_t* codes) const {
    noiseCodes(y, x0, count, codes);
}

void GrainNoise::row(int y, int x0, int count, uint32_t* out) const {
    constexpr int kChunk = 512;
    uint8_t codes[kChunk];
    for (int start = 0; start < count; start += kChunk) {
        const int n = std::min(kChunk, count - start);
        noiseCodes(y, x0 + start, n, codes);
        for (int i = 0; i < n; ++i)
            out[start + i] = levels_[codes[i]];
    }
}

graphics::Frame makeGrainNoise(int width, int height, float contrast) {
    graphics::Frame noise = graphics::Frame::allocate(width, height);
    if (!noise)
        return noise;
    const GrainNoise grain(contrast);
    graphics::parallelFor(height, kRowsPerBand, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            grain.row(y, 0, width, noise.row(y));
    });
    return noise;
}

}  // namespace glimra::render
