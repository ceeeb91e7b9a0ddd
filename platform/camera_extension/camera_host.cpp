/*
 * Stands between camera clients and the first stream of one provider's first device. Calls look up
 * the provider under the mutex, release it, and then call the source, so a source may call back
 * into the host. For each connected client openStarts_ holds the starts not yet stopped, and
 * disconnecting turns what is left into stops.
 */
#include "platform/camera_extension/camera_host.h"

#include <algorithm>

namespace glimra::camera_extension {

CameraHost::~CameraHost() {
    std::lock_guard lock(mutex_);
    for (Stream* stream : attached_)
        stream->attachSink(nullptr);
}

// The old streams are detached before the provider changes, as attached_ is the only record of
// them. The lock ends before attachStreams(), which takes the same non-recursive mutex.
void CameraHost::startService(Provider& provider) {
    {
        std::lock_guard lock(mutex_);
        for (Stream* stream : attached_)
            stream->attachSink(nullptr);
        attached_.clear();
        provider_ = &provider;
    }
    attachStreams();
}

// Can be repeated: with one stream attached and a second added since, only the second gets the
// sink. attached_ keeps bare pointers that startService() and the destructor still use, so a
// stream must live until then. attachSink runs under the mutex and must not call back into the
// host.
void CameraHost::attachStreams() {
    std::lock_guard lock(mutex_);
    if (!provider_)
        return;
    for (Device* device : provider_->devices()) {
        for (Stream* stream : device->streams()) {
            if (std::find(attached_.begin(), attached_.end(), stream) != attached_.end())
                continue;
            stream->attachSink(&sink_);
            attached_.push_back(stream);
        }
    }
}

Device* CameraHost::device() const {
    std::lock_guard lock(mutex_);
    if (!provider_)
        return nullptr;
    const auto devices = provider_->devices();
    return devices.empty() ? nullptr : devices.front();
}

// device() takes the mutex itself, so this must be called without it.
Stream* CameraHost::stream() const {
    Device* first = device();
    if (!first)
        return nullptr;
    const auto streams = first->streams();
    return streams.empty() ? nullptr : streams.front();
}

Result<ClientId> CameraHost::connectClient() {
    ProviderSource* source = nullptr;
    ClientId client = 0;
    {
        std::lock_guard lock(mutex_);
        if (!provider_)
            return Error{"No camera is being served.", {}};
        source = &provider_->source();
        // The number is used up even when the source refuses: if client 1 is refused, the next one
        // is 2. The client becomes known to the other calls only after it is accepted.
        client = nextClient_++;
    }
    if (Status accepted = source->connectClient(client); !accepted)
        return accepted.error();
    std::lock_guard lock(mutex_);
    openStarts_[client] = 0;
    return client;
}

Status CameraHost::startStream(ClientId client) {
    attachStreams();  // streams added after startService
    Stream* target = stream();
    {
        std::lock_guard lock(mutex_);
        if (!openStarts_.contains(client))
            return Error{"Unknown camera client.", {}};
    }
    if (!target)
        return Error{"The camera has no stream.", {}};
    if (!target->source().authorizedToStartStream(client))
        return Error{"The client may not use the camera.", {}};
    Status started = target->source().startStream();
    if (!started)
        return started;
    std::lock_guard lock(mutex_);
    // Looked up again because the client may have disconnected while the lock was released;
    // openStarts_[client] would bring it back as connected.
    if (auto it = openStarts_.find(client); it != openStarts_.end())
        ++it->second;
    return {};
}

Status CameraHost::stopStream(ClientId client) {
    Stream* target = stream();
    {
        std::lock_guard lock(mutex_);
        auto it = openStarts_.find(client);
        if (it == openStarts_.end())
            return Error{"Unknown camera client.", {}};
        // Never below zero, though a surplus stop still reaches the source. After two starts and
        // one stop the count is 1, so disconnecting sends one more stop.
        if (it->second > 0)
            --it->second;
    }
    if (!target)
        return Error{"The camera has no stream.", {}};
    return target->source().stopStream();
}

void CameraHost::disconnectClient(ClientId client) {
    int open = 0;
    ProviderSource* source = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = openStarts_.find(client);
        if (it == openStarts_.end())
            return;
        open = it->second;
        // Erased before any stop is sent, so a second disconnect of the same client finds nothing
        // and returns.
        openStarts_.erase(it);
        source = provider_ ? &provider_->source() : nullptr;
    }
    if (Stream* target = stream()) {
        for (int i = 0; i < open; ++i)
            (void)target->source().stopStream();
    }
    if (source)
        source->disconnectClient(client);
}

ProviderProperties CameraHost::providerProperties(const PropertySet& keys) const {
    ProviderSource* source = nullptr;
    {
        std::lock_guard lock(mutex_);
        source = provider_ ? &provider_->source() : nullptr;
    }
    return source ? source->providerProperties(keys) : ProviderProperties{};
}

// Without a device the answer is an empty set of properties, as in the other getters;
// setStreamProperties() reports an error instead.
DeviceProperties CameraHost::deviceProperties(const PropertySet& keys) const {
    Device* target = device();
    return target ? target->source().deviceProperties(keys) : DeviceProperties{};
}

StreamProperties CameraHost::streamProperties(const PropertySet& keys) const {
    Stream* target = stream();
    return target ? target->source().streamProperties(keys) : StreamProperties{};
}

Status CameraHost::setStreamProperties(const StreamProperties& properties) {
    Stream* target = stream();
    if (!target)
        return Error{"The camera has no stream.", {}};
    return target->source().setStreamProperties(properties);
}

std::vector<StreamFormat> CameraHost::streamFormats() const {
    Stream* target = stream();
    return target ? target->source().formats() : std::vector<StreamFormat>{};
}

}  // namespace glimra::camera_extension
