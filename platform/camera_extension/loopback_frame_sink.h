#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/camera_extension/frame_sink.h"
#include "platform/camera_extension/pixel_converters.h"
#include "platform/camera_extension/video_output_device.h"
#include "platform/foundation/result.h"

namespace glimra::camera_extension {

// Publishes frames on a video output device (the loopback node other programs read as a camera):
// sets the device to width x height YUYV at one frame per frameInterval, then converts every frame
// to YUYV and writes it. Frames of another size are dropped. A failed write is logged once per run
// of failures; the next frame tries again.
// Thread: any (internally locked).
class LoopbackFrameSink final : public FrameSink {
public:
    // Fails with the device's reason when it refuses the format or the frame rate.
    static Result<std::unique_ptr<LoopbackFrameSink>> create(std::unique_ptr<VideoOutputDevice> device, int width,
                                                             int height, int intervalNumerator = 1,
                                                             int intervalDenominator = 30);

    void send(const SentFrame& frame) override;

    uint64_t framesWritten() const;
    // The device, for watching its readers (waitForReaderUsage may run beside send()).
    VideoOutputDevice& device() { return *device_; }

private:
    LoopbackFrameSink(std::unique_ptr<VideoOutputDevice> device, int width, int height);

    mutable std::mutex mutex_;
    std::unique_ptr<VideoOutputDevice> device_;
    const int width_;
    const int height_;
    YuyvConverter converter_;
    std::vector<uint8_t> picture_;
    uint64_t written_ = 0;
    bool failing_ = false;
};

}  // namespace glimra::camera_extension
