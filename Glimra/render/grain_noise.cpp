#include "Glimra/render/grain_noise.h"

#include <array>

#include "platform/graphics/color_pipeline.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"

namespace glimra::render {

namespace {

constexpr uint32_t kGrainSeed = 0x6a7261u;
constexpr int kRowsPerBand = 16;

}  // namespace

graphics::Frame makeGrainNoise(int width, int height, float contrast) {
    graphics::Frame noise = graphics::Frame::allocate(width, height);
    if (!noise)
        return noise;
    graphics::fillNoise(noise, kGrainSeed, /*monochrome=*/true);
    // The noise is grey, so the contrast is one lookup per code: run it once over every grey level.
    graphics::Frame levels = graphics::Frame::allocate(256, 1);
    for (uint32_t code = 0; code < 256; ++code)
        levels.row(0)[code] = 0xFF000000u | code * 0x010101u;
    graphics::ColorPipeline().brightnessContrastSaturation(0, contrast, 0).apply(levels);
    std::array<uint32_t, 256> table{};
    for (int code = 0; code < 256; ++code)
        table[code] = levels.pixel(code, 0);
    graphics::parallelFor(height, kRowsPerBand, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            uint32_t* row = noise.row(y);
            for (int x = 0; x < width; ++x)
                row[x] = table[row[x] & 0xFF];
        }
    });
    return noise;
}

}  // namespace glimra::render
