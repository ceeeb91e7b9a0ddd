#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "platform/foundation/result.h"

namespace glimra::camera_extension {

// A video output node that takes whole packed YUYV (4:2:2) pictures, one write per picture.
// Thread: one caller at a time, except waitForReaderUsage(), which one watching thread may call
// while another writes.
class VideoOutputDevice {
public:
    virtual ~VideoOutputDevice() = default;
    // The picture size and row length in bytes of what write() gets.
    virtual Status setFormat(int width, int height, int bytesPerLine) = 0;
    // The time one frame stands for, numerator / denominator seconds.
    virtual Status setFrameInterval(int numerator, int denominator) = 0;
    virtual Status writeFrame(std::span<const uint8_t> picture) = 0;

    // Asks the device to report its readers starting and stopping their streams, beginning with
    // how things stand now. Fails where the driver does not report them.
    virtual Status subscribeReaderUsage() { return Error{"the device does not report its readers", {}}; }
    // Waits up to `timeout` for the next report after subscribeReaderUsage(): whether any reader
    // streams now; none when no report came in time. Fails when the device can no longer be watched.
    virtual Result<std::optional<bool>> waitForReaderUsage(std::chrono::milliseconds timeout) {
        (void)timeout;
        return Error{"the device does not report its readers", {}};
    }
};

// A V4L2 video output node (the loopback device), opened for writing.
// Fails with the system's reason when the node cannot be opened.
Result<std::unique_ptr<VideoOutputDevice>> openV4l2OutputDevice(const std::filesystem::path& node);

}  // namespace glimra::camera_extension
