#pragma once

#include <cstdint>

#include "platform/graphics/frame.h"

// The moving placeholder the camera shows while it holds no phone picture: a dark frame with a band
// 8 rows high that glides one row per frame down the picture and back up.
namespace glimra::virtual_camera {

inline constexpr uint8_t kPlaceholderBackgroundByte = 0x10;          // blue, green, red and row padding
inline constexpr uint32_t kPlaceholderBackgroundPixel = 0xFF101010;  // bytes 10 10 10 FF in memory: opaque
inline constexpr uint32_t kPlaceholderBandPixel = 0xFF232BDD;        // bytes DD 2B 23 FF in memory
inline constexpr int kPlaceholderBandRows = 8;

// Where the band is and where it goes next. Starts at row 0 going down; never reset.
struct PlaceholderBand {
    int64_t row = 0;
    bool ascending = false;

    // Moves one row for a picture of `height` rows and returns the band's top row for this frame.
    int64_t advance(int height);
    bool operator==(const PlaceholderBand&) const = default;
};

// Paints the placeholder into the frame: every pixel the opaque dark background (the bytes of the
// row padding 0x10), then the band pixels in rows bandTop to bandTop + 7 (rows outside the frame
// are skipped).
void paintPlaceholder(graphics::Frame& frame, int64_t bandTop);

}  // namespace glimra::virtual_camera
