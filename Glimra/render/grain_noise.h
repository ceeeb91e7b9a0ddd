#pragma once

// The grain of the film looks: grey noise hashed from each pixel's position with one fixed seed,
// so a frame renders the same every time, on any number of threads.
//
// Thread: any.

#include <array>
#include <cstdint>

#include "platform/graphics/frame.h"

namespace glimra::render {

// Grey noise with a given contrast around mid grey, pixel by pixel.
class GrainNoise {
public:
    explicit GrainNoise(float contrast);

    // Opaque noise pixels x0 ... x0 + count - 1 of row y.
    void row(int y, int x0, int count, uint32_t* out) const;
    // The same pixels as raw codes: pixel i is level(codes[i]).
    void codes(int y, int x0, int count, uint8_t* codes) const;
    uint32_t level(uint8_t code) const { return levels_[code]; }

private:
    std::array<uint32_t, 256> levels_{};  // the pixel each raw noise code becomes
};

// An opaque width x height frame of grey noise with the given contrast around mid grey.
graphics::Frame makeGrainNoise(int width, int height, float contrast);

}  // namespace glimra::render
