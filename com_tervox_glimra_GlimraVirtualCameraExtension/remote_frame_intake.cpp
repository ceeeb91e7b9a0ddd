/*
 * Fits a picture into a frame of another size with black bars, and copies rows between buffers
 * whose strides differ. renderFitted() gets the rectangle from fitRect(), paints the bars around
 * it and leaves the inside to the scaler; copyRows() is independent of that path.
 */
#include "com_tervox_glimra_GlimraVirtualCameraExtension/remote_frame_intake.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace glimra::virtual_camera {
namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000;

// Opaque black everywhere outside the rectangle.
void fillBars(graphics::Frame& target, const camera_extension::FrameScaler::Rect& rect) {
    for (int y = 0; y < target.height(); ++y) {
        uint32_t* row = target.row(y);
        // Rows above and below the rectangle become black across their full width; the others only
        // left and right of it, so the inside is untouched here.
        if (y < rect.y || y >= rect.y + rect.height) {
            std::fill_n(row, target.width(), kOpaqueBlack);
            continue;
        }
        std::fill_n(row, rect.x, kOpaqueBlack);
        std::fill(row + rect.x + rect.width, row + target.width(), kOpaqueBlack);
    }
}

}  // namespace

void copyRows(const uint8_t* source, int sourceBytesPerRow, uint8_t* target, int targetBytesPerRow, int rows) {
    // The shorter stride keeps the copy within both rows; a negative one makes the length zero.
    const size_t bytes = static_cast<size_t>(std::max(0, std::min(sourceBytesPerRow, targetBytesPerRow)));
    for (int i = 0; i < rows; ++i) {
        std::memcpy(target + static_cast<ptrdiff_t>(i) * targetBytesPerRow,
                    source + static_cast<ptrdiff_t>(i) * sourceBytesPerRow, bytes);
    }
}

std::optional<camera_extension::FrameScaler::Rect> fitRect(int sourceWidth, int sourceHeight, int targetWidth,
                                                           int targetHeight) {
    if (sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0)
        return std::nullopt;
    // The smaller ratio makes both sides fit: 1080 x 1920 into 1280 x 720 scales by min(0.375,
    // 1.185), which gives 405 x 720 at x 437, y 0.
    const double scale =
        std::min(static_cast<double>(targetHeight) / sourceHeight, static_cast<double>(targetWidth) / sourceWidth);
    const int width = std::min(targetWidth, static_cast<int>(std::lround(sourceWidth * scale)));
    const int height = std::min(targetHeight, static_cast<int>(std::lround(sourceHeight * scale)));
    // A very flat picture can round away: 4000 x 1 into 640 x 480 scales by 0.16, so its height
    // becomes 0.
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return camera_extension::FrameScaler::Rect{(targetWidth - width) / 2, (targetHeight - height) / 2, width, height};
}

bool renderFitted(const graphics::Frame& source, graphics::Frame& target, camera_extension::FrameScaler& scaler) {
    if (!source || !target)
        return false;
    const auto rect = fitRect(source.width(), source.height(), target.width(), target.height());
    if (!rect)
        return false;
    fillBars(target, *rect);
    return scaler.scaleInto(source, target, *rect);
}

}  // namespace glimra::virtual_camera
