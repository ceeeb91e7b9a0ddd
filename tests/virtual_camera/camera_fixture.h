/*
 * Stands a camera provider up behind a host, so that a test plays the client and reads back what
 * was sent and logged. A test connects and starts a stream, moves dispatcher_ on, then looks in
 * sink_ for the frames and in log_ for the lines. Time on dispatcher_ stands still until a test
 * advances it; the polling helper waits on the real steady clock and moves no camera time.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "com_tervox_glimra_GlimraVirtualCameraExtension/glimra_virtual_camera_provider.h"
#include "platform/camera_extension/camera_host.h"
#include "platform/camera_extension/memory_frame_sink.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/log.h"

namespace glimra::virtual_camera::testing {

// Waits until the predicate holds, polling; false after the patience. Bounds a hang only.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::seconds patience = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!predicate()) {
        // Looked at only after the predicate has failed, so a predicate that turns true during the
        // last sleep still counts.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Keeps the log lines written while it lives.
class LogCapture {
public:
    LogCapture() {
        // The writer holds this object's address, so captures that overlap must end in the reverse
        // of the order they began, or an ended one is put back as the writer.
        previous_ = setLogWriter([this](LogStream, std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() { setLogWriter(previous_); }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    int count(std::string_view text) const {
        std::lock_guard lock(mutex_);
        // A line that holds the text twice counts once.
        return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    LogWriter previous_;
};

// The camera program's provider served by the host into a memory sink, on a manual clock.
class CameraFixture : public ::testing::Test {
protected:
    explicit CameraFixture(DeviceSourceOptions options = {})
        : provider_(std::make_unique<GlimraVirtualCameraProviderSource>(dispatcher_, options)) {
        host_.startService(provider_->provider());
    }

    GlimraVirtualCameraDeviceSource& device() { return provider_->deviceSource(); }

    camera_extension::ClientId connect() {
        auto client = host_.connectClient();
        EXPECT_TRUE(client.ok());
        return client.ok() ? client.value() : 0;
    }
    camera_extension::ClientId connectAndStart() {
        const auto client = connect();
        EXPECT_TRUE(host_.startStream(client).ok());
        return client;
    }

    // Built first and gone last, so lines written while the provider is set up or torn down land
    // here too.
    LogCapture log_;
    dispatch::ManualDispatcher dispatcher_;
    camera_extension::MemoryFrameSink sink_;
    std::unique_ptr<GlimraVirtualCameraProviderSource> provider_;
    camera_extension::CameraHost host_{sink_};  // goes first: it lets go of the provider's stream
};

}  // namespace glimra::virtual_camera::testing
