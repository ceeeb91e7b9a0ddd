#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "platform/camera_extension/camera_host.h"
#include "platform/camera_extension/video_output_device.h"
#include "platform/foundation/result.h"

namespace glimra::camera_extension {

// The camera host's client on behalf of the programs that read a video output device (or a file):
// the host itself cannot see them.
//
// Where the device reports its readers, one client streams while any reader streams: it connects
// and starts when the first one starts, and stops and disconnects when the last one stops, so the
// camera falls idle in between. Where it does not (a file, an older loopback driver), one permanent
// client streams from start to end; for a device that fails to report, the log says so once.
//
// Thread: create and destroy on one thread (main). The reports are watched, and the host called,
// on a thread of its own.
class ReaderClient {
public:
    // `host` and `device` must outlive the client; `device` is null for a sink without readers to
    // watch. Fails when the permanent client cannot be connected or started.
    static Result<std::unique_ptr<ReaderClient>> start(CameraHost& host, VideoOutputDevice* device);
    ~ReaderClient();  // stops watching, then stops and disconnects the client if it streams
    ReaderClient(const ReaderClient&) = delete;
    ReaderClient& operator=(const ReaderClient&) = delete;

    // Whether the client follows the device's readers (else it is permanent).
    bool followsReaders() const { return watcher_.joinable(); }

private:
    explicit ReaderClient(CameraHost& host) : host_(host) {}
    void watch(VideoOutputDevice& device);
    void readersStreaming(bool streaming);

    CameraHost& host_;
    std::optional<ClientId> client_;  // streaming; touched by the watching thread only while it runs
    std::atomic<bool> stopping_{false};
    std::thread watcher_;
};

}  // namespace glimra::camera_extension
