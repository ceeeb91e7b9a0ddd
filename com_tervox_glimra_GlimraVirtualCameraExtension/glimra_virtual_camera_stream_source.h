#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/camera_extension/camera_objects.h"

namespace glimra::virtual_camera {

// The virtual camera's one video stream: its format list and properties, and the start and stop
// calls of the clients, which it hands to the device source that counts them.
// Thread: any (the host's client calls); the stored format index is atomic.
class GlimraVirtualCameraStreamSource final : public camera_extension::StreamSource {
public:
    // Makes the stream "GlimraCam.Video" (an output stream on the host-time clock) with this object as
    // its source. The device must outlive the stream source.
    GlimraVirtualCameraStreamSource(camera_extension::Device& device, camera_extension::StreamFormat streamFormat);

    camera_extension::Stream& stream() { return *stream_; }
    camera_extension::Device& device() const { return device_; }

    std::vector<camera_extension::StreamFormat> formats() const override { return {streamFormat_}; }
    camera_extension::PropertySet availableProperties() const override;
    camera_extension::StreamProperties streamProperties(const camera_extension::PropertySet& keys) const override;
    // Keeps an active format index of 0 only: any other is logged and set back to 0. The frame
    // duration cannot be changed. Always succeeds.
    Status setStreamProperties(const camera_extension::StreamProperties& properties) override;
    bool authorizedToStartStream(camera_extension::ClientId) const override { return true; }
    Status startStream() override;
    Status stopStream() override;

private:
    std::unique_ptr<camera_extension::Stream> stream_;
    camera_extension::Device& device_;
    const camera_extension::StreamFormat streamFormat_;
    std::atomic<int64_t> activeFormatIndex_{0};
};

}  // namespace glimra::virtual_camera
