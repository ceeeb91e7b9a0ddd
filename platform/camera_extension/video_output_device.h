#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/foundation/result.h"

namespace glimra::camera_extension {

// A video output node that takes whole packed YUYV (4:2:2) pictures, one write per picture.
// Thread: one caller at a time.
class VideoOutputDevice {
public:
    virtual ~VideoOutputDevice() = default;
    // The picture size and row length in bytes of what write() gets.
    virtual Status setFormat(int width, int height, int bytesPerLine) = 0;
    // The time one frame stands for, numerator / denominator seconds.
    virtual Status setFrameInterval(int numerator, int denominator) = 0;
    virtual Status writeFrame(std::span<const uint8_t> picture) = 0;
};

// A V4L2 video output node (the loopback device), opened for writing.
// Fails with the system's reason when the node cannot be opened.
Result<std::unique_ptr<VideoOutputDevice>> openV4l2OutputDevice(const std::filesystem::path& node);

}  // namespace glimra::camera_extension
