#pragma once

#include <cstdint>
#include <vector>

#include "platform/camera_extension/properties.h"
#include "platform/foundation/result.h"

// What the camera host asks of the program that publishes a camera: the provider's, the device's
// and the stream's sources. Thread: the host calls them from its callers' threads (the program's
// client queue); implementations guard their own state.
namespace glimra::camera_extension {

using ClientId = uint64_t;

class ProviderSource {
public:
    virtual ~ProviderSource() = default;
    virtual Status connectClient(ClientId client) = 0;
    virtual void disconnectClient(ClientId client) = 0;
    virtual PropertySet availableProperties() const = 0;
    virtual ProviderProperties providerProperties(const PropertySet& keys) const = 0;
    virtual Status setProviderProperties(const ProviderProperties& properties) = 0;
};

class DeviceSource {
public:
    virtual ~DeviceSource() = default;
    virtual PropertySet availableProperties() const = 0;
    virtual DeviceProperties deviceProperties(const PropertySet& keys) const = 0;
    virtual Status setDeviceProperties(const DeviceProperties& properties) = 0;
};

class StreamSource {
public:
    virtual ~StreamSource() = default;
    virtual std::vector<StreamFormat> formats() const = 0;
    virtual PropertySet availableProperties() const = 0;
    virtual StreamProperties streamProperties(const PropertySet& keys) const = 0;
    virtual Status setStreamProperties(const StreamProperties& properties) = 0;
    virtual bool authorizedToStartStream(ClientId client) const = 0;
    virtual Status startStream() = 0;
    virtual Status stopStream() = 0;
};

}  // namespace glimra::camera_extension
