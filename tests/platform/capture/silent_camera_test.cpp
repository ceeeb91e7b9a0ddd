// A camera that stops delivering pictures, or never starts, through the capture session: the test
// camera reads its H.264 stream from a named pipe that the test writes as it likes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/capture/capture_session.h"
#include "tests/support/camera_pipe.h"

namespace glimra::capture {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using glimra::testing::CameraPipe;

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
    bool writerOpen;  // someone holds the pipe's writing end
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
        ASSERT_TRUE(pipe.made());
        if (row.writerOpen) {
            ASSERT_TRUE(pipe.write(row.framesBefore, false));
        }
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
        ASSERT_TRUE(pipe.made() && pipe.write(0, false));
        CaptureSession session;
        session.addInput(CaptureDeviceInput::make(pipe.camera()).value());
        session.startRunning();
        std::this_thread::sleep_for(after);
        stopOrEnd(session);
        EXPECT_FALSE(pipe.readerHoldsIt());
        EXPECT_EQ(session.lastInputError(), "") << "a stop is no failure of the camera";
    }
}

// A camera that delivers through the pipe gives every picture it sent, then says its stream ended.
TEST(SilentCameraStopTest, ACameraThatDeliversGivesEveryPicture) {
    constexpr int kFrames = 45;
    CameraPipe pipe;
    ASSERT_TRUE(pipe.made());
    CaptureSession session;
    session.addInput(CaptureDeviceInput::make(pipe.camera()).value());
    session.startRunning();
    ASSERT_TRUE(waitFor([&] { return pipe.readerHoldsIt(); }));
    ASSERT_TRUE(pipe.write(kFrames, true));
    ASSERT_TRUE(waitFor([&] { return !session.lastInputError().empty(); })) << "the stream never ended";
    EXPECT_EQ(session.videoFramesRead(), kFrames);
    EXPECT_NE(session.lastInputError().find("End of file"), std::string::npos) << session.lastInputError();
    stopOrEnd(session);
}

}  // namespace
}  // namespace glimra::capture
