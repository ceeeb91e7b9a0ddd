// A camera's take through the real session and movie file output: it enters the record of takes
// being written with its file known off the threads that start it and deliver its samples, before
// anything is written into the file, and leaves the record once complete. Samples that come while
// the record waits for the disk go into the file whole, also where the take is stopped meanwhile.
// A take that never got a picture leaves neither a file nor an entry.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/capture/capture_device_provider.h"
#include "platform/capture/capture_session.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/media/asset_probe.h"
#include "platform/media/take_record.h"
#include "platform/media/video_frame_reader.h"
#include "tests/support/held_take_record.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the delegate queue until `done` holds or ten seconds pass; whether it held.
template <typename Done>
bool pumpUntil(dispatch::ManualDispatcher& dispatcher, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        dispatcher.drain();
    }
    return done();
}

// Whether the record holds one take, at `path`, whose file is the one there.
bool recordedWithItsFile(const fs::path& path) {
    const auto takes = media::TakeRecord::shared().takes();
    return takes && takes->size() == 1 && takes->front().path == path.string() &&
           takes->front().file.sameFileAs(media::FileIdentity::ofRegularFile(path.string()));
}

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
        delegate.didStartRecording = [&](const std::string&, Instant) { started = true; };
        delegate.didFinishRecording = [&](const MovieRecordingResult& result) { finished = result; };
        const fs::path path = folder / (pictures ? "take.mov" : "never.mov");

        ASSERT_TRUE(movie->startRecording(path.string(), delegate).ok());
        ASSERT_TRUE(pumpUntil(dispatcher, [&] { return recordedWithItsFile(path); }))
            << "the take's file is not made and known in the record";
        EXPECT_EQ(fs::file_size(path), 0u);
        if (pictures) {
            session.startRunning();
            ASSERT_TRUE(pumpUntil(dispatcher, [&] { return started; })) << "no picture reached the file";
        }
        movie->stopRecording();
        ASSERT_TRUE(pumpUntil(dispatcher, [&] { return finished.has_value(); }));
        session.stopRunning();
        EXPECT_EQ(finished->error.has_value(), !pictures);
        EXPECT_EQ(fs::exists(path), pictures);
        if (pictures) {
            EXPECT_TRUE(media::probeAsset(path.string()).ok());
        }
        EXPECT_TRUE(record.takes()->empty());
    }
}

// A take on a disk that keeps its file waiting (the record's lock held, as a slow disk holds its
// synced writes): every sample from the first goes into the file at its own time, however long the
// take ran before the file was ready or was stopped meanwhile, and the take starts when its first
// picture was taken.
TEST(MovieFileTakeRecordTest, SamplesThatComeWhileTheFileIsMadeGoIntoItWhole) {
    const fs::path folder = glimra::testing::makeTempFolder("movie_record_waits");
    constexpr int kRate = 48000;
    constexpr int kPicturesPerSecond = 30;
    constexpr int kAfterwards = 15;  // pictures recorded once the file is ready
    for (const glimra::testing::WaitingFileCase& test : glimra::testing::kWaitingFileCases) {
        const std::string name = test.name();
        SCOPED_TRACE(name);
        dispatch::ManualDispatcher dispatcher;
        MovieFileOutput movie(dispatcher.makeSerialQueue("test.movie.delegate"));
        movie.setExpectedTracks(true, true);
        std::optional<MovieRecordingResult> finished;
        std::optional<Instant> started;
        MovieFileOutput::Delegate delegate;
        delegate.didStartRecording = [&](const std::string&, Instant firstSample) { started = firstSample; };
        delegate.didFinishRecording = [&](const MovieRecordingResult& result) { finished = result; };
        const fs::path path = folder / (name + ".mov");
        // Each picture with the sound of its span, stamped as the capture stamps them, one after
        // the other as a camera hands them over.
        const auto deliver = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                movie.deliverVideo({glimra::testing::makeTestFrame(160, 120, i), MediaTime{i, kPicturesPerSecond}});
                const std::vector<float> silence(kRate / kPicturesPerSecond * 2, 0.0f);
                movie.deliverAudio(silence.data(), kRate / kPicturesPerSecond, kRate, 2,
                                   MediaTime{int64_t{i} * kRate / kPicturesPerSecond, kRate});
                std::this_thread::sleep_for(5ms);
            }
        };
        const int waiting = static_cast<int>(std::lround(test.waitingSeconds * kPicturesPerSecond));

        std::optional<glimra::testing::TakeRecordHeld> held(std::in_place);
        // Neither the start nor the deliveries wait for the record.
        ASSERT_TRUE(movie.startRecording(path.string(), delegate).ok());
        deliver(0, waiting);
        EXPECT_FALSE(fs::exists(path)) << "the file was made before the take was in the record";
        if (test.stoppedFirst)
            movie.stopRecording();
        held.reset();
        if (!test.stoppedFirst) {
            ASSERT_TRUE(pumpUntil(dispatcher, [&] { return recordedWithItsFile(path); }));
            deliver(waiting, waiting + kAfterwards);
            movie.stopRecording();
        }
        ASSERT_TRUE(pumpUntil(dispatcher, [&] { return finished.has_value(); }));
        ASSERT_FALSE(finished->error) << finished->error->message;
        EXPECT_EQ(finished->videoFramesDropped, 0);

        // The take starts with its first picture, taken at 0 on the capture clock.
        ASSERT_TRUE(started);
        EXPECT_LT(std::abs(std::chrono::duration<double>(*started - captureWallClock(MediaTime{0, 1})).count()), 0.005);
        const int pictures = test.stoppedFirst ? waiting : waiting + kAfterwards;
        const auto [numbers, first] = glimra::testing::picturesInFile(path);
        std::vector<int> expected;
        for (int i = 0; i < pictures; ++i)
            expected.push_back(i % 64);  // the strip counts pictures modulo 64
        EXPECT_EQ(numbers, expected) << "pictures were lost";
        ASSERT_TRUE(first);
        EXPECT_NEAR(first->seconds(), 0, 1e-3) << "the file does not start with its first picture";
        const auto probed = media::probeAsset(path.string());
        ASSERT_TRUE(probed);
        const double length = double(pictures) / kPicturesPerSecond;
        EXPECT_NEAR(probed->firstTrack(media::TrackKind::Video)->duration.seconds(), length, 0.05);
        const media::TrackInfo* sound = probed->firstTrack(media::TrackKind::Audio);
        ASSERT_TRUE(sound);
        EXPECT_NEAR(sound->duration.seconds(), length, 0.05) << "sound was lost";
        EXPECT_TRUE(media::TakeRecord::shared().takes()->empty());
    }
}

}  // namespace
}  // namespace glimra::capture
