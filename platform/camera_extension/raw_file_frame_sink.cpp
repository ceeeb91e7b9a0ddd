/*
 * Writes the pixel rows of each frame sent to it to one open path, until a frame limit is reached
 * or a write fails. open() makes the descriptor and hands it to the sink, send() passes rows to
 * writeAll(), and the destructor closes the descriptor. One mutex covers the failure flag, the
 * count and the writing itself, so rows of two senders never mix.
 */
#include "platform/camera_extension/raw_file_frame_sink.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/foundation/log.h"

namespace glimra::camera_extension {
namespace {

// A reader that stops reading a pipe must not hold the sending thread for long.
constexpr int kStallMilliseconds = 5000;

// Empty on success, else why the bytes could not all be written.
std::string writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // The pipe is full. The wait starts afresh after each part written, so a slow reader that
        // keeps taking bytes does not run into the limit.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd, POLLOUT, 0};
            const int answer = ::poll(&ready, 1, kStallMilliseconds);
            if (answer == 0)
                return "the reader stopped reading";
            if (answer < 0 && errno != EINTR)
                return std::strerror(errno);
            continue;
        }
        if (n <= 0)
            return n < 0 ? std::strerror(errno) : "nothing was written";
        data += n;
        size -= static_cast<size_t>(n);
    }
    return {};
}

}  // namespace

Result<std::unique_ptr<RawFileFrameSink>> RawFileFrameSink::open(const std::filesystem::path& path,
                                                                 uint64_t frameLimit) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        // errno is copied before the message is built, since building it may change errno.
        const std::error_code code(errno, std::system_category());
        return Error{"Could not open " + path.string() + " for the camera's frames: " + code.message(), code};
    }
    // Opened blocking (a pipe waits for its reader here), written without blocking.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<RawFileFrameSink>(new RawFileFrameSink(fd, frameLimit));
}

RawFileFrameSink::~RawFileFrameSink() {
    if (fd_ >= 0)
        ::close(fd_);
}

void RawFileFrameSink::send(const SentFrame& sent) {
    const graphics::Frame& frame = sent.frame;
    if (!frame)
        return;
    std::lock_guard lock(mutex_);
    if (failed_ || (frameLimit_ > 0 && written_ >= frameLimit_))
        return;
    // Four bytes a pixel: a frame 1920 wide gives rows of 7680 bytes, whatever padding follows
    // them in memory.
    const size_t rowBytes = static_cast<size_t>(frame.width()) * 4;
    for (int y = 0; y < frame.height(); ++y) {
        const std::string problem = writeAll(fd_, reinterpret_cast<const uint8_t*>(frame.row(y)), rowBytes);
        if (!problem.empty()) {
            // The stream has no frame marks, so after a partly written frame a reader could not
            // find the next one's start.
            failed_ = true;
            unifiedLog("error", "Camera frame file stopped: " + problem);
            return;
        }
    }
    ++written_;
}

uint64_t RawFileFrameSink::framesWritten() const {
    std::lock_guard lock(mutex_);
    return written_;
}

}  // namespace glimra::camera_extension
