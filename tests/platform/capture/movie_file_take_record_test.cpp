// A camera's take through the real session and movie file output: it enters the record of takes
// being written with its file known off the threads that start it and deliver its samples, before
// anything is written into the file, and leaves the record once complete. Samples that come while
// the record waits for the disk go into the file, also where the take is stopped meanwhile. A take
// that never got a picture leaves neither a file nor an entry.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include "platform/capture/capture_device_provider.h"
#include "platform/capture/capture_session.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/foundation/file_descriptor.h"
#include "platform/media/asset_probe.h"
#include "platform/media/take_record.h"
#include "platform/media/video_frame_reader.h"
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
        delegate.didStartRecording = [&](const std::string&) { started = true; };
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

// Holds the record's lock, as another program's change or a slow disk would, until destroyed.
class RecordHeld {
public:
    RecordHeld() {
        const fs::path folder = media::TakeRecord::shared().folder();
        fs::create_directories(folder);
        lock_.adopt(::open((folder / "takes.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        EXPECT_EQ(::flock(lock_.get(), LOCK_EX), 0);
    }

private:
    FileDescriptor lock_;
};

TEST(MovieFileTakeRecordTest, SamplesThatComeWhileTheRecordWaitsGoIntoTheFile) {
    const fs::path folder = glimra::testing::makeTempFolder("movie_record_waits");
    constexpr int kRate = 48000;
    constexpr int kPictures = 30;
    for (const bool stoppedFirst : {false, true}) {
        SCOPED_TRACE(stoppedFirst ? "stopped while the record waits" : "recorded on once the record is written");
        dispatch::ManualDispatcher dispatcher;
        MovieFileOutput movie(dispatcher.makeSerialQueue("test.movie.delegate"));
        movie.setExpectedTracks(true, true);
        std::optional<MovieRecordingResult> finished;
        MovieFileOutput::Delegate delegate;
        delegate.didFinishRecording = [&](const MovieRecordingResult& result) { finished = result; };
        const fs::path path = folder / (stoppedFirst ? "stopped.mov" : "recorded.mov");
        // Each picture with the sound of its span, stamped as the capture stamps them.
        const auto deliver = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                movie.deliverVideo({glimra::testing::makeTestFrame(160, 120, i), MediaTime{i, 30}});
                const std::vector<float> silence(kRate / 30 * 2, 0.0f);
                movie.deliverAudio(silence.data(), kRate / 30, kRate, 2, MediaTime{int64_t{i} * kRate / 30, kRate});
            }
        };

        std::optional<RecordHeld> held(std::in_place);
        // Neither the start nor the deliveries wait for the record.
        ASSERT_TRUE(movie.startRecording(path.string(), delegate).ok());
        deliver(0, kPictures / 2);
        EXPECT_FALSE(fs::exists(path)) << "the file was made before the take was in the record";
        if (stoppedFirst)
            movie.stopRecording();
        held.reset();
        if (!stoppedFirst) {
            ASSERT_TRUE(pumpUntil(dispatcher, [&] { return recordedWithItsFile(path); }));
            deliver(kPictures / 2, kPictures);
            movie.stopRecording();
        }
        ASSERT_TRUE(pumpUntil(dispatcher, [&] { return finished.has_value(); }));
        ASSERT_FALSE(finished->error) << finished->error->message;

        const int pictures = stoppedFirst ? kPictures / 2 : kPictures;
        std::vector<int> numbers, expected;
        auto reader = media::VideoFrameReader::open(path.string());
        ASSERT_TRUE(reader);
        while (auto frame = (*reader)->next())
            numbers.push_back(glimra::testing::frameIndexOf(*frame));
        for (int i = 0; i < pictures; ++i)
            expected.push_back(i);
        EXPECT_EQ(numbers, expected) << "pictures were lost";
        const auto probed = media::probeAsset(path.string());
        ASSERT_TRUE(probed);
        const media::TrackInfo* sound = probed->firstTrack(media::TrackKind::Audio);
        ASSERT_TRUE(sound);
        EXPECT_NEAR(sound->duration.seconds(), pictures / 30.0, 0.05) << "sound was lost";
        EXPECT_TRUE(media::TakeRecord::shared().takes()->empty());
    }
}

}  // namespace
}  // namespace glimra::capture
