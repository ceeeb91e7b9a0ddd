// A camera's take through the real session and movie file output: it is in the record of takes
// being written with its file known as soon as it starts, before the first picture whose thread
// creates the writer, and leaves the record once complete. A take that never got a picture leaves
// neither a file nor an entry.
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/capture/capture_device_provider.h"
#include "platform/capture/capture_session.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/media/asset_probe.h"
#include "platform/media/take_record.h"
#include "tests/support/test_environment.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(MovieFileTakeRecordTest, ATakeIsRecordedWithItsFileBeforeItsFirstPicture) {
    const fs::path folder = glimra::testing::makeTempFolder("movie_record");
    media::TakeRecord& record = media::TakeRecord::shared();
    for (const bool pictures : {true, false}) {
        SCOPED_TRACE(pictures ? "pictures came" : "no picture came");
        dispatch::ManualDispatcher dispatcher;
        const auto queue = dispatcher.makeSerialQueue("test.movie.delegate");
        CaptureSession session;
        session.addInput(CaptureDeviceInput::make(makeTestCamera("Camera", {{320, 240}})).value());
        auto movie = std::make_shared<MovieFileOutput>(queue);
        session.addOutput(movie);
        bool started = false;
        std::optional<MovieRecordingResult> finished;
        MovieFileOutput::Delegate delegate;
        delegate.didStartRecording = [&](const std::string&) { started = true; };
        delegate.didFinishRecording = [&](const MovieRecordingResult& result) { finished = result; };
        const fs::path path = folder / (pictures ? "take.mov" : "never.mov");

        ASSERT_TRUE(movie->startRecording(path.string(), delegate).ok());
        const auto takes = record.takes();
        ASSERT_TRUE(takes) << takes.error().message;
        ASSERT_EQ(takes->size(), 1u);
        EXPECT_EQ(takes->front().path, path.string());
        EXPECT_TRUE(takes->front().file.sameFileAs(media::FileIdentity::ofRegularFile(path.string())))
            << "the take's file is not made and known before its first picture";
        if (pictures) {
            session.startRunning();
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!started && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(20ms);
                dispatcher.drain();
            }
            ASSERT_TRUE(started) << "no picture reached the file";
        }
        movie->stopRecording();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!finished && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            dispatcher.drain();
        }
        session.stopRunning();
        ASSERT_TRUE(finished);
        EXPECT_EQ(finished->error.has_value(), !pictures);
        EXPECT_EQ(fs::exists(path), pictures);
        if (pictures) {
            EXPECT_TRUE(media::probeAsset(path.string()).ok());
        }
        EXPECT_TRUE(record.takes()->empty());
    }
}

}  // namespace
}  // namespace glimra::capture
