/*
 * Builds the tree a camera program publishes: a provider lists devices, a device lists streams,
 * and a stream passes each frame to its one attached sink. The lists hold plain pointers in the
 * order of adding and nothing here removes an entry, so an added object must live as long as its
 * list is used.
 */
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
    // The sink runs under this lock, so it must not call send() or attachSink() on the same stream
    // from there: the mutex is not recursive.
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

namespace {

// Adds the item unless one with the same identifier is there; `what` names the kind for the error.
template <typename T>
Status addUnique(std::vector<T*>& items, T& item, const Uuid& (T::*id)() const, const std::string& what) {
    // The caller holds its list's lock, so the check and the push are one step. A duplicate leaves
    // the list as it was.
    const bool known = std::any_of(items.begin(), items.end(), [&](const T* i) { return (i->*id)() == (item.*id)(); });
    if (known)
        return Error{"There is already a " + what + " " + (item.*id)().string() + ".", {}};
    items.push_back(&item);
    return {};
}

}  // namespace

Status Device::addStream(Stream& stream) {
    std::lock_guard lock(mutex_);
    return addUnique(streams_, stream, &Stream::streamId, "stream");
}

std::vector<Stream*> Device::streams() const {
    std::lock_guard lock(mutex_);
    return streams_;
}

Status Provider::addDevice(Device& device) {
    std::lock_guard lock(mutex_);
    return addUnique(devices_, device, &Device::deviceId, "device");
}

std::vector<Device*> Provider::devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

}  // namespace glimra::camera_extension
