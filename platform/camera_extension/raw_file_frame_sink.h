#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/camera_extension/frame_sink.h"
#include "platform/foundation/result.h"

namespace glimra::camera_extension {

// Writes each frame's pixels, row after row without padding (raw BGRA), to a file or a named pipe,
// for a look with a raw-video player. With a frame limit, frames after the first `frameLimit` are
// dropped. A write that fails (a pipe whose reader left, or stopped reading for 5 s) is logged once;
// nothing is written after it.
// Thread: any (internally locked).
class RawFileFrameSink final : public FrameSink {
public:
    // Creates or truncates a regular file; opens an existing named pipe for writing (waiting for its
    // reader). frameLimit 0 means no limit. Fails with the system's reason when the path cannot be opened.
    static Result<std::unique_ptr<RawFileFrameSink>> open(const std::filesystem::path& path, uint64_t frameLimit = 0);
    ~RawFileFrameSink() override;
    RawFileFrameSink(const RawFileFrameSink&) = delete;
    RawFileFrameSink& operator=(const RawFileFrameSink&) = delete;

    void send(const SentFrame& frame) override;

    uint64_t framesWritten() const;

private:
    RawFileFrameSink(int fd, uint64_t frameLimit) : fd_(fd), frameLimit_(frameLimit) {}

    mutable std::mutex mutex_;
    int fd_ = -1;
    const uint64_t frameLimit_;
    uint64_t written_ = 0;
    bool failed_ = false;
};

}  // namespace glimra::camera_extension
