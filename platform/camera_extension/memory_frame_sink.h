#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/camera_extension/frame_sink.h"

namespace glimra::camera_extension {

// A sink that remembers what it was sent, for tests and tools: the times and the picture identity of
// every frame, and the pictures of the last few. Keeping only a few pictures leaves the camera's
// bounded frame pool its buffers.
// Thread: any (internally locked); the observer runs on the sending thread, with no lock held.
class MemoryFrameSink final : public FrameSink {
public:
    struct Record {
        MediaTime presentationTime;
        uint64_t hostTimeNs = 0;
        const void* pixels = nullptr;  // tells frames that share one picture apart from new pictures
    };
    using Observer = std::function<void(const SentFrame& frame)>;

    explicit MemoryFrameSink(size_t keptFrames = 2) : keptFrames_(keptFrames) {}

    void send(const SentFrame& frame) override;

    // Called with every frame as it arrives, before it is counted (tests look at each picture here).
    void setObserver(Observer observer);

    size_t count() const;
    std::vector<Record> records() const;
    // The newest kept frames, oldest first.
    std::vector<SentFrame> keptFrames() const;
    // Waits until at least `count` frames have arrived; false on time-out.
    bool waitForCount(size_t count, std::chrono::milliseconds timeout) const;
    // Forgets the records and kept frames.
    void clear();

private:
    const size_t keptFrames_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    Observer observer_;
    std::vector<Record> records_;
    std::deque<SentFrame> kept_;
};

}  // namespace glimra::camera_extension
