#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/camera_extension/camera_objects.h"
#include "platform/camera_extension/frame_sink.h"

// The camera service of this platform: it serves one provider, sends every frame of the provider's
// streams to one FrameSink, and plays the clients that connect, start and stop streaming.
//
// Clients are counted per client: a client that disconnects while it still streams is stopped once
// for every start it did not stop. The readers of a sink's device are played by a ReaderClient: one
// client while they stream where the device reports them, else one permanent client.
//
// Thread: any (internally locked); the sources are called on the calling thread, with no lock of
// the host held.
namespace glimra::camera_extension {

class CameraHost {
public:
    // The sink must outlive the host.
    explicit CameraHost(FrameSink& sink) : sink_(sink) {}
    // Detaches the sink from the provider's streams.
    ~CameraHost();
    CameraHost(const CameraHost&) = delete;
    CameraHost& operator=(const CameraHost&) = delete;

    // Serves the provider: the streams of its devices, now and added later, send into the sink. The
    // provider must outlive the host. Serving a second provider replaces the first.
    void startService(Provider& provider);

    // A new client, accepted by the provider source; the error when it refuses.
    Result<ClientId> connectClient();
    // Asks the stream source whether the client may stream, then starts it. Fails for an unknown
    // client, a refused one, or when the provider has no stream.
    Status startStream(ClientId client);
    // Passed to the stream source as it comes; the host only keeps count of what the client started.
    Status stopStream(ClientId client);
    // Stops what the client still streams, then tells the provider source it left.
    void disconnectClient(ClientId client);

    // The answers other programs see.
    ProviderProperties providerProperties(const PropertySet& keys) const;
    DeviceProperties deviceProperties(const PropertySet& keys) const;
    StreamProperties streamProperties(const PropertySet& keys) const;
    Status setStreamProperties(const StreamProperties& properties);
    std::vector<StreamFormat> streamFormats() const;

    // The served provider's first device and its first stream, or null.
    Device* device() const;
    Stream* stream() const;

private:
    FrameSink& sink_;
    mutable std::mutex mutex_;
    Provider* provider_ = nullptr;
    std::vector<Stream*> attached_;
    ClientId nextClient_ = 1;
    std::map<ClientId, int> openStarts_;  // connected clients and their starts not yet stopped

    void attachStreams();
};

}  // namespace glimra::camera_extension
