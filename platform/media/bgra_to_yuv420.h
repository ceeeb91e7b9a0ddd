#pragma once

#include <cstdint>

#include "platform/graphics/frame.h"

namespace glimra::media {

// The three planes of a 4:2:0 picture: luma at full size, the two chroma planes at half size each way.
struct Yuv420Planes {
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    int yStride = 0;  // bytes per row
    int uStride = 0;
    int vStride = 0;
};

// Converts the top-left `width` x `height` pixels of a BGRA frame (both even, within the frame) into
// BT.709 limited-range 4:2:0 planes the caller owns. Alpha is ignored: a premultiplied pixel shows
// as over black. Each chroma sample is the mean of its 2x2 block of pixels. One pass over the
// source, no allocation; a large picture is split in bands of rows over the shared worker threads
// (graphics::parallelFor), a small one is done on the caller's thread.
void convertBgraToYuv420(const graphics::Frame& frame, int width, int height, const Yuv420Planes& planes);

}  // namespace glimra::media
