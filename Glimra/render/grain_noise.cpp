#include "Glimra/render/grain_noise.h"

#include "platform/graphics/color_pipeline.h"
#include "platform/graphics/image_ops.h"

namespace glimra::render {

namespace {
constexpr uint32_t kGrainSeed = 0x6a7261u;
}

graphics::Frame makeGrainNoise(int width, int height, float contrast) {
    graphics::Frame noise = graphics::Frame::allocate(width, height);
    if (!noise)
        return noise;
    graphics::fillNoise(noise, kGrainSeed, /*monochrome=*/true);
    graphics::ColorPipeline().brightnessContrastSaturation(0, contrast, 0).apply(noise);
    return noise;
}

}  // namespace glimra::render
