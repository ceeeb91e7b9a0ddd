#pragma once

#include <cstdint>
#include <optional>

#include "platform/camera_extension/pixel_converters.h"
#include "platform/graphics/frame.h"

// The pixel work of taking a phone picture into the camera's own frame size.
namespace glimra::virtual_camera {

// Copies `rows` rows of min(sourceBytesPerRow, targetBytesPerRow) bytes each; the rest of a longer
// target row is left as it was.
void copyRows(const uint8_t* source, int sourceBytesPerRow, uint8_t* target, int targetBytesPerRow, int rows);

// Where a source x sourceHeight picture lands when fitted inside target x targetHeight with its
// aspect kept: scaled by min(targetHeight / sourceHeight, targetWidth / sourceWidth), the drawn size
// rounded to whole pixels, centred. Nothing for a source or drawn size of zero.
std::optional<camera_extension::FrameScaler::Rect> fitRect(int sourceWidth, int sourceHeight, int targetWidth,
                                                           int targetHeight);

// Draws the source fitted into the target (see fitRect) over opaque black. False when the picture
// cannot be drawn (a zero size or a scaler failure); the target's contents are then undefined.
bool renderFitted(const graphics::Frame& source, graphics::Frame& target, camera_extension::FrameScaler& scaler);

}  // namespace glimra::virtual_camera
