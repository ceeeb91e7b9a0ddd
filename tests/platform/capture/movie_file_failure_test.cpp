// A movie file recording that cannot go on ends by itself and says why: through the real session,
// test camera and movie file output, into destinations that fail the way a user's disk does.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/capture/capture_device_provider.h"
#include "platform/capture/capture_session.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/media/asset_probe.h"
#include "tests/capture/captured_log.h"
#include "tests/support/test_environment.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Case {
    const char* name;
    // Makes the destination inside `folder` (and may say why it cannot run here).
    std::function<fs::path(const fs::path& folder)> destination;
    const char* cameraSource;  // the test camera's picture source
    std::error_code code;      // the system error the finish callback carries
    const char* message;       // the start of its message
    bool startsWriting;        // whether the start callback comes first
    bool keepsData;            // whether the file keeps what was written before the failure
};

TEST(MovieFileFailureTest, EndsTheRecordingAtOnceWithTheReasonAndItsCode) {
    const Case cases[] = {
        {"a folder that cannot be made (under a regular file)",
         [](const fs::path& folder) {
             std::ofstream(folder / "not_a_folder") << "x";
             return folder / "not_a_folder" / "take.mov";
         },
         "testsrc", std::make_error_code(std::errc::not_a_directory), "Could not create the movie file in ", false,
         false},
        // A take's first bytes go out with its first fragment, a moment after it started.
        {"a full disk (its first write fails)",
         [](const fs::path& folder) {
             fs::create_symlink("/dev/full", folder / "full.mov");
             return folder / "full.mov";
         },
         "testsrc", std::make_error_code(std::errc::no_space_on_device), "Disk full - there is no space left", true,
         false},
        {"a camera whose source stops",
         [](const fs::path& folder) { return folder / "ended.mov"; },
         "testsrc=duration=1",
         {},
         "The camera \"Short camera\" failed: the device stopped",
         true,
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path path = test.destination(glimra::testing::makeTempFolder("movie_failure"));
        dispatch::ManualDispatcher dispatcher;
        const auto queue = dispatcher.makeSerialQueue("test.movie.delegate");
        CaptureDevice camera = makeTestCamera("Short camera", {{320, 240}});
        camera.url = test.cameraSource;
        CaptureSession session;
        session.addInput(CaptureDeviceInput::make(camera).value());
        auto movie = std::make_shared<MovieFileOutput>(queue);
        session.addOutput(movie);

        CapturedLog log;
        std::vector<std::string> events;
        std::optional<MovieRecordingResult> finished;
        MovieFileOutput::Delegate delegate;
        delegate.didStartRecording = [&](const std::string&, Instant) { events.push_back("start"); };
        delegate.didFinishRecording = [&](const MovieRecordingResult& result) {
            events.push_back("finish");
            finished = result;
        };
        session.startRunning();
        ASSERT_TRUE(movie->startRecording(path.string(), delegate).ok());
        // Nobody stops the recording: it ends by itself.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!finished && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            dispatcher.drain();
        }
        EXPECT_FALSE(movie->isRecording());
        session.stopRunning();
        ASSERT_TRUE(finished) << "the recording went on";
        ASSERT_TRUE(finished->error);
        EXPECT_EQ(finished->error->code, test.code) << finished->error->message;
        EXPECT_EQ(finished->error->message.rfind(test.message, 0), 0u) << finished->error->message;
        const std::vector<std::string> expected =
            test.startsWriting ? std::vector<std::string>{"start", "finish"} : std::vector<std::string>{"finish"};
        EXPECT_EQ(events, expected);
        EXPECT_LE(log.count("Could not create the movie file"), 1u) << "the failure was logged per sample";
        if (test.keepsData) {
            EXPECT_TRUE(media::probeAsset(path.string()).ok()) << "the partial file is not readable";
        }
    }
}

TEST(MovieFileFailureTest, AStopAfterTheFailureChangesNothing) {
    dispatch::ManualDispatcher dispatcher;
    const auto queue = dispatcher.makeSerialQueue("test.movie.delegate");
    CaptureSession session;
    session.addInput(CaptureDeviceInput::make(makeTestCamera("Camera", {{320, 240}})).value());
    auto movie = std::make_shared<MovieFileOutput>(queue);
    session.addOutput(movie);
    int finishes = 0;
    MovieFileOutput::Delegate delegate;
    delegate.didFinishRecording = [&](const MovieRecordingResult&) { ++finishes; };
    session.startRunning();
    const fs::path folder = glimra::testing::makeTempFolder("movie_failure");
    std::ofstream(folder / "file") << "x";
    ASSERT_TRUE(movie->startRecording((folder / "file" / "take.mov").string(), delegate).ok());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (movie->isRecording() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    movie->stopRecording();
    session.stopRunning();
    // A new recording may start into a good place afterwards.
    ASSERT_TRUE(movie->startRecording((folder / "again.mov").string(), {}).ok());
    movie->stopRecording();
    std::this_thread::sleep_for(100ms);
    dispatcher.drain();
    EXPECT_EQ(finishes, 1);
}

// A camera that ended before the recording: the recording is refused with the camera's reason
// rather than waiting for a first picture that never comes; the inputs starting again clear it.
TEST(MovieFileFailureTest, ACameraThatEndedBeforeTheRecordingRefusesItWithItsReason) {
    dispatch::ManualDispatcher dispatcher;
    const auto queue = dispatcher.makeSerialQueue("test.movie.delegate");
    CaptureDevice camera = makeTestCamera("Short camera", {{320, 240}});
    camera.url = "testsrc=duration=0.3";
    CaptureSession session;
    session.addInput(CaptureDeviceInput::make(camera).value());
    auto movie = std::make_shared<MovieFileOutput>(queue);
    session.addOutput(movie);
    session.startRunning();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (session.lastInputError().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(session.lastInputError().empty());

    const fs::path path = glimra::testing::makeTempFolder("movie_failure") / "take.mov";
    const Status refused = movie->startRecording(path.string(), {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, std::errc::no_such_device);
    EXPECT_EQ(refused.error().message.rfind("The camera \"Short camera\" failed: the device stopped", 0), 0u)
        << refused.error().message;
    EXPECT_FALSE(movie->isRecording());

    session.stopRunning();
    session.startRunning();
    EXPECT_TRUE(movie->startRecording(path.string(), {}).ok());
    movie->stopRecording();
    session.stopRunning();
}

}  // namespace
}  // namespace glimra::capture
