/*
 * Steps a band up and down a picture and paints it over a plain background; the row advance()
 * returns serves as the bandTop of paintPlaceholder().
 */
#include "com_tervox_glimra_GlimraVirtualCameraExtension/placeholder_frame.h"

#include <algorithm>
#include <cstring>

namespace glimra::virtual_camera {

int64_t PlaceholderBand::advance(int height) {
    // With a height of 10 the last top is 2, so successive calls return 1, 2, 1, 0, 1.
    const int64_t lastTop = std::max<int64_t>(height - kPlaceholderBandRows, 0);
    if (ascending) {
        --row;
        ascending = row > 0;
    } else {
        ++row;
        ascending = row >= lastTop;
    }
    // After the height shrinks, row can lie past the new bottom; the result is clamped while row
    // walks back.
    return std::max<int64_t>(std::min<int64_t>(row, height - kPlaceholderBandRows), 0);
}

void paintPlaceholder(graphics::Frame& frame, int64_t bandTop) {
    if (!frame)
        return;
    // This also reaches the row padding, which the pixel fill below leaves alone.
    std::memset(frame.pixels(), kPlaceholderBackgroundByte,
                static_cast<size_t>(frame.stride()) * static_cast<size_t>(frame.height()));
    if (frame.width() == 0)
        return;
    for (int y = 0; y < frame.height(); ++y)
        std::fill_n(frame.row(y), frame.width(), kPlaceholderBackgroundPixel);
    for (int64_t r = bandTop; r < bandTop + kPlaceholderBandRows; ++r) {
        if (r < 0 || r >= frame.height())
            continue;
        std::fill_n(frame.row(static_cast<int>(r)), frame.width(), kPlaceholderBandPixel);
    }
}

}  // namespace glimra::virtual_camera
