#pragma once

// A test camera whose H.264 stream comes through a named pipe that the test writes as it likes:
// pictures, nothing at all, or an end.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/capture/capture_device.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::testing {

class CameraPipe {
public:
    explicit CameraPipe(media::PixelSize size = {320, 240}, int frameRate = 30)
        : path_(makeTempFolder("camera-pipe") / "camera.h264"), size_(size), frameRate_(frameRate) {
        made_ = mkfifo(path_.c_str(), 0600) == 0;
    }
    ~CameraPipe() {
        leaving_ = true;
        if (writer_.joinable())
            writer_.join();
        closeWriter();
    }
    CameraPipe(const CameraPipe&) = delete;
    CameraPipe& operator=(const CameraPipe&) = delete;

    bool made() const { return made_; }
    const std::filesystem::path& path() const { return path_; }
    capture::CaptureDevice camera(const std::string& name = "Pipe Camera") const {
        return capture::makeTestCompressedCamera(name, path_.string(), "h264", size_, frameRate_);
    }

    // Whether the camera's reader has the pipe open, the test's own writing end aside.
    bool readerHoldsIt() const { return timesOpen() > (fd_ >= 0 ? 1 : 0); }

    // Opens the writing end, which waits for no reader; then writes `frames` pictures into it on a
    // thread of its own as the pipe takes them and, with `close`, closes it, which ends the stream.
    // False when the end could not be opened. Once per pipe.
    bool write(int frames, bool close) {
        if (fd_ < 0)
            fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return false;
        if (frames > 0 || close) {
            writer_ = std::thread([this, frames, close] {
                for (const auto& picture : encodeAnnexBStream(size_.width, size_.height, frames, frameRate_))
                    if (!writeAll(picture.bytes))
                        return;
                if (close)
                    closeWriter();
            });
        }
        return true;
    }

private:
    // How many times this process holds the pipe open.
    int timesOpen() const {
        int times = 0;
        std::error_code error;
        for (auto fd = std::filesystem::directory_iterator("/proc/self/fd", error);
             !error && fd != std::filesystem::directory_iterator(); fd.increment(error)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(fd->path(), unreadable) == path_)
                ++times;
        }
        return times;
    }
    // Writes as the pipe takes it, until the test leaves.
    bool writeAll(const std::vector<uint8_t>& bytes) {
        for (size_t at = 0; at < bytes.size();) {
            pollfd writable{fd_, POLLOUT, 0};
            if (leaving_ || poll(&writable, 1, 100) < 0)
                return false;
            const ssize_t written = ::write(fd_, bytes.data() + at, bytes.size() - at);
            if (written < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            at += size_t(std::max<ssize_t>(written, 0));
        }
        return true;
    }
    void closeWriter() {
        const int fd = fd_.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

    std::filesystem::path path_;
    media::PixelSize size_;
    int frameRate_;
    bool made_ = false;
    std::atomic<int> fd_{-1};
    std::atomic<bool> leaving_{false};
    std::thread writer_;
};

}  // namespace glimra::testing
