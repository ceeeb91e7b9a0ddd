#pragma once

// The grain of the film looks: grey noise hashed from each pixel's position with one fixed seed,
// so a frame renders the same every time, on any number of threads.
//
// Thread: any.

#include "platform/graphics/frame.h"

namespace glimra::render {

// An opaque width x height frame of grey noise with the given contrast around mid grey.
graphics::Frame makeGrainNoise(int width, int height, float contrast);

}  // namespace glimra::render
