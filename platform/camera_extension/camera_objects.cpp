#include "platform/camera_extension/camera_objects.h"

#include <algorithm>
#include <utility>

namespace glimra::camera_extension {

Stream::Stream(std::string localizedName, Uuid streamId, StreamDirection direction, StreamClock clock,
               StreamSource& source)
    : localizedName_(std::move(localizedName)),
      streamId_(streamId),
      direction_(direction),
      clock_(clock),
      source_(source) {}

void Stream::send(const SentFrame& frame) {
    std::lock_guard lock(sinkMutex_);
    if (sink_)
        sink_->send(frame);
}

void Stream::attachSink(FrameSink* sink) {
    std::lock_guard lock(sinkMutex_);
    sink_ = sink;
}

Device::Device(std::string localizedName, Uuid deviceId, std::optional<std::string> legacyDeviceId,
               DeviceSource& source)
    : localizedName_(std::move(localizedName)),
      deviceId_(deviceId),
      legacyDeviceId_(std::move(legacyDeviceId)),
      source_(source) {}

Status Device::addStream(Stream& stream) {
    std::lock_guard lock(mutex_);
    const bool known = std::any_of(streams_.begin(), streams_.end(),
                                   [&](const Stream* s) { return s->streamId() == stream.streamId(); });
    if (known)
        return Error{"The device already has a stream " + stream.streamId().string() + ".", {}};
    streams_.push_back(&stream);
    return {};
}

std::vector<Stream*> Device::streams() const {
    std::lock_guard lock(mutex_);
    return streams_;
}

Status Provider::addDevice(Device& device) {
    std::lock_guard lock(mutex_);
    const bool known = std::any_of(devices_.begin(), devices_.end(),
                                   [&](const Device* d) { return d->deviceId() == device.deviceId(); });
    if (known)
        return Error{"The provider already has a device " + device.deviceId().string() + ".", {}};
    devices_.push_back(&device);
    return {};
}

std::vector<Device*> Provider::devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

}  // namespace glimra::camera_extension
