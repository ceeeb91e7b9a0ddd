#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/camera_extension/camera_sources.h"
#include "platform/camera_extension/frame_sink.h"
#include "platform/foundation/result.h"
#include "platform/foundation/uuid.h"

// The provider, device and stream objects a camera program publishes through the camera host. Each
// refers to its source without owning it; the program keeps the sources alive as long as the objects.
// Thread: any (internally locked).
namespace glimra::camera_extension {

enum class StreamDirection { source, sink };
enum class StreamClock { hostTime };

class Stream {
public:
    Stream(std::string localizedName, Uuid streamId, StreamDirection direction, StreamClock clock,
           StreamSource& source);
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    const std::string& localizedName() const { return localizedName_; }
    const Uuid& streamId() const { return streamId_; }
    StreamDirection direction() const { return direction_; }
    StreamClock clock() const { return clock_; }
    StreamSource& source() const { return source_; }

    // Hands the frame to the sink the host attached; dropped while none is attached. The sink runs on
    // the calling thread.
    void send(const SentFrame& frame);

    // Host side: where sent frames go (null detaches). The sink must outlive its attachment.
    void attachSink(FrameSink* sink);

private:
    const std::string localizedName_;
    const Uuid streamId_;
    const StreamDirection direction_;
    const StreamClock clock_;
    StreamSource& source_;
    std::mutex sinkMutex_;  // held while a frame is handed over, so detaching waits for it
    FrameSink* sink_ = nullptr;
};

class Device {
public:
    Device(std::string localizedName, Uuid deviceId, std::optional<std::string> legacyDeviceId, DeviceSource& source);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& localizedName() const { return localizedName_; }
    const Uuid& deviceId() const { return deviceId_; }
    const std::optional<std::string>& legacyDeviceId() const { return legacyDeviceId_; }
    DeviceSource& source() const { return source_; }

    // Fails when a stream with the same identifier was added before. The stream is not owned.
    Status addStream(Stream& stream);
    std::vector<Stream*> streams() const;

private:
    const std::string localizedName_;
    const Uuid deviceId_;
    const std::optional<std::string> legacyDeviceId_;
    DeviceSource& source_;
    mutable std::mutex mutex_;
    std::vector<Stream*> streams_;
};

class Provider {
public:
    explicit Provider(ProviderSource& source) : source_(source) {}
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    ProviderSource& source() const { return source_; }

    // Fails when a device with the same identifier was added before. The device is not owned.
    Status addDevice(Device& device);
    std::vector<Device*> devices() const;

private:
    ProviderSource& source_;
    mutable std::mutex mutex_;
    std::vector<Device*> devices_;
};

}  // namespace glimra::camera_extension
