#pragma once

// Internal to platform/graphics: the row walk shared by the per-pixel colour passes. Not part of
// the public interface.

#include <algorithm>
#include <cstdint>

#include "platform/graphics/color_space.h"
#include "platform/graphics/frame.h"
#include "platform/graphics/parallel.h"

namespace glimra::graphics::detail {

inline constexpr int kStraightRowsPerBand = 8;
inline constexpr int kStraightSegmentPixels = 256;  // a row is processed in pieces that stay in L1

// Makes the frame writable and runs fn(x, y, pixels, count) over row segments decoded to straight
// linear floats (RGBA, count pixels starting at column x of row y), then encodes them back. Bands
// of rows run in parallel. Templated on fn so that the per-segment call stays inlinable.
template <typename Fn>
void forEachStraightSegment(Frame& frame, Fn&& fn) {
    if (!frame)
        return;
    frame.makeWritable();
    const int width = frame.width();
    parallelFor(frame.height(), kStraightRowsPerBand, [&](int begin, int end) {
        float buffer[kStraightSegmentPixels * 4];
        for (int y = begin; y < end; ++y) {
            uint32_t* row = frame.row(y);
            for (int x = 0; x < width; x += kStraightSegmentPixels) {
                const int count = std::min(kStraightSegmentPixels, width - x);
                decodeStraight(row + x, buffer, count);
                fn(x, y, buffer, count);
                encodeStraight(buffer, row + x, count);
            }
        }
    });
}

}  // namespace glimra::graphics::detail
