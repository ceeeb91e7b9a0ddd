// A camera that stops delivering pictures, or never starts, through the capture session: the test
// camera reads its H.264 stream from a named pipe that the test writes as it likes.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/capture/capture_session.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::capture {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kFrameRate = 30;
constexpr media::PixelSize kSize{320, 240};

template <typename Predicate>
bool waitFor(Predicate done, std::chrono::seconds patience = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

size_t threadCount() {
    size_t count = 0;
    std::error_code error;
    for (auto task = fs::directory_iterator("/proc/self/task", error); !error && task != fs::directory_iterator();
         task.increment(error))
        ++count;
    return count;
}

// How many times this process holds `path` open.
int timesOpen(const fs::path& path) {
    int times = 0;
    std::error_code error;
    for (auto fd = fs::directory_iterator("/proc/self/fd", error); !error && fd != fs::directory_iterator();
         fd.increment(error)) {
        std::error_code unreadable;
        if (fs::read_symlink(fd->path(), unreadable) == path)
            ++times;
    }
    return times;
}

// The camera's pipe and its writer's end, held by the test.
class CameraPipe {
public:
    CameraPipe() : path_(glimra::testing::makeTempFolder("camera-pipe") / "camera.h264") {
        EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0);
    }
    ~CameraPipe() {
        leaving_ = true;
        if (writer_.joinable())
            writer_.join();
        closeWriter();
    }
    CameraPipe(const CameraPipe&) = delete;
    CameraPipe& operator=(const CameraPipe&) = delete;

    const fs::path& path() const { return path_; }
    // Whether the camera's reader has the pipe open: the test's own writing end aside.
    bool readerHoldsIt() const { return timesOpen(path_) > (fd_ >= 0 ? 1 : 0); }
    CaptureDevice camera() const {
        return makeTestCompressedCamera("Pipe Camera", path_.string(), "h264", kSize, kFrameRate);
    }

    // Opens the writer's end, which waits for no reader, and writes `frames` pictures into it on a
    // thread of its own as the pipe takes them; with `close`, then closes it, which ends the stream.
    void write(int frames, bool close) {
        if (fd_ < 0)
            fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd_, 0);
        if (frames == 0 && !close)
            return;
        writer_ = std::thread([this, frames, close] {
            for (const auto& picture : glimra::testing::encodeAnnexBStream(kSize.width, kSize.height, frames))
                if (!writeAll(picture.bytes))
                    return;
            if (close)
                closeWriter();
        });
    }

private:
    // Writes as the pipe takes it, until the test ends.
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
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    fs::path path_;
    std::atomic<int> fd_{-1};
    std::atomic<bool> leaving_{false};
    std::thread writer_;
};

// Stops the session; a stop that never returns ends the test program, which would hang.
void stopOrEnd(CaptureSession& session) {
    auto stopping = std::async(std::launch::async, [&] { session.stopRunning(); });
    if (stopping.wait_for(60s) != std::future_status::ready) {
        std::fprintf(stderr, "stopping a session whose camera delivers no pictures hangs\n");
        std::_Exit(1);
    }
}

struct SilenceCase {
    const char* name;
    bool writerOpen;    // someone holds the pipe's writing end
    // Pictures the camera gave before it went quiet: enough for its stream to open, which looks at
    // its first five seconds.
    int framesBefore;
};

class SilentCameraTest : public ::testing::TestWithParam<SilenceCase> {};

// The camera's reader waits for pictures that never come, whether its stream is still being opened
// or was flowing: the stop ends it all the same, leaves no thread behind and reports no failure.
TEST_P(SilentCameraTest, TheSessionStopsAndLeavesNoReader) {
    const SilenceCase& row = GetParam();
    const size_t threadsBefore = threadCount();
    {
        CameraPipe pipe;
        if (row.writerOpen)
            pipe.write(row.framesBefore, false);
        auto input = CaptureDeviceInput::make(pipe.camera());
        ASSERT_TRUE(input.ok()) << input.error().message;
        CaptureSession session;
        session.addInput(input.value());
        session.startRunning();
        ASSERT_TRUE(waitFor([&] { return pipe.readerHoldsIt(); })) << "the camera's pipe was never opened";
        // The last picture stays with the stream's parser until the next one shows where it ends.
        if (row.framesBefore > 0) {
            ASSERT_TRUE(waitFor([&] { return session.videoFramesRead() >= row.framesBefore - 1; }))
                << "the camera's pictures never came";
        }

        stopOrEnd(session);
        EXPECT_FALSE(session.isRunning());
        EXPECT_FALSE(pipe.readerHoldsIt()) << "the camera's pipe is still open";
        EXPECT_EQ(session.lastInputError(), "") << "a stop is no failure of the camera";
    }
    EXPECT_TRUE(waitFor([&] { return threadCount() == threadsBefore; }, 10s))
        << threadCount() << " threads where there were " << threadsBefore;
}

INSTANTIATE_TEST_SUITE_P(Table, SilentCameraTest,
                         ::testing::Values(SilenceCase{"NobodyEverWritesThePipe", false, 0},
                                           SilenceCase{"TheWriterGivesNothing", true, 0},
                                           SilenceCase{"ThePicturesStopComing", true, 160}),
                         [](const auto& info) { return std::string(info.param.name); });

// The stop comes at any point of the reader's start, from before it opened the pipe to its wait
// for the first pictures: each ends the session.
TEST(SilentCameraStopTest, StopsAtAnyPointOfItsStart) {
    for (const auto after : {0ms, 1ms, 5ms, 20ms, 60ms}) {
        SCOPED_TRACE("stopped " + std::to_string(after.count()) + " ms after the start");
        CameraPipe pipe;
        pipe.write(0, false);
        CaptureSession session;
        session.addInput(CaptureDeviceInput::make(pipe.camera()).value());
        session.startRunning();
        std::this_thread::sleep_for(after);
        stopOrEnd(session);
        EXPECT_FALSE(pipe.readerHoldsIt());
    }
}

// A camera that delivers through the pipe gives every picture it sent, then says its stream ended.
TEST(SilentCameraStopTest, ACameraThatDeliversGivesEveryPicture) {
    constexpr int kFrames = 45;
    CameraPipe pipe;
    CaptureSession session;
    session.addInput(CaptureDeviceInput::make(pipe.camera()).value());
    session.startRunning();
    ASSERT_TRUE(waitFor([&] { return pipe.readerHoldsIt(); }));
    pipe.write(kFrames, true);
    ASSERT_TRUE(waitFor([&] { return !session.lastInputError().empty(); })) << "the stream never ended";
    EXPECT_EQ(session.videoFramesRead(), kFrames);
    EXPECT_NE(session.lastInputError().find("End of file"), std::string::npos) << session.lastInputError();
    stopOrEnd(session);
}

}  // namespace
}  // namespace glimra::capture
