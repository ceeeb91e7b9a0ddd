/*
 * Runs capture sessions on synthetic cameras and microphones, and on the machine's V4L2 cameras
 * where it has some, and checks what reaches the outputs. Pictures and sound arrive while the test
 * thread waits, so they are gathered in atomics or behind a lock and polled with waitFor.
 * Recording and hot-plug events go through a ManualDispatcher instead, so the waits for them drain
 * it inside their predicate. A recorded file is probed only once its finish event has come.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/capture/capture_device_provider.h"
#include "platform/capture/capture_session.h"
#include "platform/capture/screen_stream.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/media/asset_probe.h"

namespace glimra::capture {
namespace {

using namespace std::chrono_literals;

double seconds(const MediaTime& time) {
    // The cast comes before the division to keep the fraction: a value of 24000 at a timescale of
    // 16000 gives 1.5, not 1.
    return double(time.value) / time.timescale;
}

// Collects what the audio data output hands on.
struct AudioCollector {
    std::mutex mutex;
    std::vector<AudioSampleBuffer> buffers;

    // The returned function keeps a pointer to this collector, so the collector must outlive the
    // last call. The test removes the delegate before the collector goes away.
    AudioDataOutput::Delegate delegate() {
        return [this](const AudioSampleBuffer& buffer) {
            const std::lock_guard lock(mutex);
            buffers.push_back(buffer);
        };
    }
    // Returns a copy and leaves the buffers in place, so each call yields everything since the
    // start, not just what is new.
    std::vector<AudioSampleBuffer> take() {
        const std::lock_guard lock(mutex);
        return buffers;
    }
};

// Runs the session until `done` holds or ten seconds passed.
template <typename Predicate>
bool waitFor(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        // The condition is tested before the deadline, so one that already holds returns without
        // sleeping. The predicate runs on the calling thread and is not interrupted if it blocks.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::shared_ptr<CaptureDeviceInput> input(const CaptureDevice& device) {
    auto made = CaptureDeviceInput::make(device);
    // A fatal assertion needs a void function, so a failure is recorded here and the caller gets
    // null.
    EXPECT_TRUE(made.ok());
    return made.ok() ? made.value() : nullptr;
}

TEST(AudioDataOutputTest, HandsOnFloatSoundAtTheAskedRateStampedOnTheMonotonicClock) {
    CaptureSession session;
    session.addInput(input(makeTestMicrophone("Tone", 1000)));
    auto output = std::make_shared<AudioDataOutput>();
    AudioCollector collector;
    output->setSampleBufferDelegate(collector.delegate(), {.sampleRate = 16000, .channels = 1});
    session.addOutput(output);

    // Taken before the start and again after the stop, these two times bracket the stamps the
    // buffers may carry.
    const double before = seconds(ScreenStream::monotonicNow());
    session.startRunning();
    ASSERT_TRUE(waitFor([&] {
        int frames = 0;
        for (const auto& buffer : collector.take())
            frames += buffer.frames;
        // The sum is made afresh on each poll, as take() returns all buffers so far. 16000 frames
        // at 16000 Hz are one second of sound.
        return frames >= 16000;
    }));
    output->setSampleBufferDelegate(nullptr);
    // Counted only after the delegate is removed, so any growth during the next 100 ms is a call
    // that came too late.
    const size_t handed = collector.take().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(collector.take().size(), handed) << "a removed delegate was called again";
    session.stopRunning();
    const double after = seconds(ScreenStream::monotonicNow());

    const auto buffers = collector.take();
    double previousEnd = 0;
    float loudest = 0;
    for (const auto& buffer : buffers) {
        ASSERT_EQ(buffer.sampleRate, 16000);
        ASSERT_EQ(buffer.channels, 1);
        ASSERT_EQ(buffer.samples.size(), size_t(buffer.frames));
        const double start = seconds(buffer.presentationTime);
        // The first sound may be stamped a little before the start was asked for, hence the half
        // second of slack.
        EXPECT_GT(start, before - 0.5);
        EXPECT_LT(start, after);
        // Zero marks the first buffer, which has no predecessor to join up with.
        if (previousEnd > 0) {
            EXPECT_NEAR(start, previousEnd, 0.01) << "the stamps leave a gap or overlap";
        }
        // A buffer of 1600 frames lasts 0.1 s, so the next one has to start 0.1 s later, give or
        // take 10 ms.
        previousEnd = start + double(buffer.frames) / buffer.sampleRate;
        for (const float sample : buffer.samples)
            loudest = std::max(loudest, std::fabs(sample));
    }
    EXPECT_GT(loudest, 0.05f) << "the tone did not come through";
}

TEST(CaptureSessionTest, RecordsCameraAndToneIntoAMovieFileAtThePresetSize) {
    dispatch::ManualDispatcher dispatcher;
    const auto queue = dispatcher.makeSerialQueue("test.capture.delegate");
    CaptureSession session;
    session.beginConfiguration();
    session.addInput(input(makeTestCamera("Test camera", {{320, 240}, {640, 480}, {1280, 720}})));
    session.addInput(input(makeTestMicrophone("Tone")));
    ASSERT_TRUE(session.canSetSessionPreset(SessionPreset::medium));
    // The largest size this camera lists is 1280x720, so the 4K preset has nothing to match.
    EXPECT_FALSE(session.canSetSessionPreset(SessionPreset::hd4K3840x2160));
    session.setSessionPreset(SessionPreset::medium);
    auto movie = std::make_shared<MovieFileOutput>(queue);
    auto pictures = std::make_shared<VideoDataOutput>();
    std::atomic<int> pictureCount{0};
    std::atomic<int> pictureWidth{0};
    // The counters are atomic because the test thread polls them while the session delivers
    // pictures.
    pictures->setSampleBufferDelegate([&](const VideoSampleBuffer& sample) {
        pictureWidth = sample.image.width();
        ++pictureCount;
    });
    session.addOutput(movie);
    session.addOutput(pictures);
    EXPECT_FALSE(session.canAddOutput(MovieFileOutput(queue))) << "a second movie output was accepted";
    session.commitConfiguration();
    session.startRunning();

    std::vector<std::string> events;
    const auto path = (std::filesystem::temp_directory_path() / "camera_take.mov").string();
    MovieFileOutput::Delegate delegate;
    delegate.didStartRecording = [&](const std::string&, Instant) { events.push_back("start"); };
    delegate.didFinishRecording = [&](const MovieRecordingResult& result) {
        events.push_back(result.error ? "failed: " + result.error->message : "finish");
    };
    ASSERT_TRUE(movie->startRecording(path, delegate).ok());
    // A second start during a recording is refused. It must not add an event either, which the
    // exact comparison of the event list further down would show.
    EXPECT_FALSE(movie->startRecording(path, delegate).ok());
    // Recorded until the file has opened and a dozen pictures more have gone to the outputs.
    ASSERT_TRUE(waitFor([&] {
        // Without this drain the start event would stay queued and the wait would run out.
        dispatcher.drain();
        return !events.empty();
    }));
    // Counting from the start event makes sure that the twelve pictures come after the file has
    // opened.
    const int picturesAtStart = pictureCount;
    ASSERT_TRUE(waitFor([&] { return pictureCount >= picturesAtStart + 12; }));
    movie->stopRecording();
    // Stopping does not finish the file at once: the finish event arrives through the queue, and
    // the file is not read before that.
    ASSERT_TRUE(waitFor([&] {
        dispatcher.drain();
        return events.size() == 2;
    }));
    // The level is empty until sound has been measured, so it is awaited before it is
    // dereferenced.
    ASSERT_TRUE(waitFor([&] { return session.audioPowerLevel().has_value(); }));
    const auto level = *session.audioPowerLevel();
    session.stopRunning();

    EXPECT_EQ(events, (std::vector<std::string>{"start", "finish"}));
    EXPECT_GT(pictureCount.load(), 10);
    EXPECT_EQ(pictureWidth.load(), 640);
    EXPECT_GT(level.averagePowerLevel, -40.0f);
    // A root mean square cannot exceed the largest sample it is made from.
    EXPECT_LE(level.averagePowerLevel, level.peakHoldLevel);
    const auto probe = media::probeAsset(path);
    ASSERT_TRUE(probe.ok());
    const auto* video = probe->firstTrack(media::TrackKind::Video);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->naturalSize, (media::PixelSize{640, 480}));
    EXPECT_TRUE(probe->hasAudio());
}

TEST(CaptureSessionTest, APresetChangedWhileRunningRecordsAtItsSize) {
    dispatch::ManualDispatcher dispatcher;
    CaptureSession session;
    session.addInput(input(makeTestCamera("Test camera", {{320, 240}, {640, 480}, {1280, 720}})));
    auto movie = std::make_shared<MovieFileOutput>(dispatcher.makeSerialQueue("test.capture.delegate"));
    session.addOutput(movie);
    session.startRunning();
    // Of the three sizes the camera lists, low takes the smallest and high the largest.
    const std::pair<SessionPreset, media::PixelSize> cases[] = {
        {SessionPreset::low, {320, 240}},
        {SessionPreset::high, {1280, 720}},
    };
    for (const auto& [preset, size] : cases) {
        SCOPED_TRACE(std::string(presetName(preset)));
        // Set while the session runs and outside any begin and commit pair, so the change has to
        // take effect by itself.
        session.setSessionPreset(preset);
        const auto path =
            (std::filesystem::temp_directory_path() / (std::string(presetName(preset)) + ".mp4")).string();
        // Plain flags are enough here, as the delegate's calls are run by the drain in the waits
        // below.
        bool started = false;
        bool finished = false;
        MovieFileOutput::Delegate delegate;
        delegate.didStartRecording = [&](const std::string&, Instant) { started = true; };
        delegate.didFinishRecording = [&](const MovieRecordingResult& result) {
            EXPECT_FALSE(result.error.has_value());
            finished = true;
        };
        ASSERT_TRUE(movie->startRecording(path, delegate).ok());
        // The camera starts again at the new size, which takes its time on a busy machine: the file
        // opens at its first picture, and a few more go in before it ends.
        ASSERT_TRUE(waitFor([&] {
            dispatcher.drain();
            return started;
        }));
        // Read after the start event, so the three further frames are counted from an open file.
        const int64_t read = session.videoFramesRead();
        ASSERT_TRUE(waitFor([&] { return session.videoFramesRead() >= read + 3; }));
        movie->stopRecording();
        ASSERT_TRUE(waitFor([&] {
            dispatcher.drain();
            return finished;
        }));
        const auto probe = media::probeAsset(path);
        ASSERT_TRUE(probe.ok());
        ASSERT_TRUE(probe->hasVideo());
        // The track's size shows that the new preset reached the file and not just the session's
        // settings.
        EXPECT_EQ(probe->firstTrack(media::TrackKind::Video)->naturalSize, size);
        EXPECT_FALSE(probe->hasAudio()) << "a file without a microphone got a sound track";
    }
}

TEST(CaptureSessionTest, ThePreviewOutputGetsTheCamerasPicturesUntilItIsCleared) {
    CaptureSession session;
    session.addInput(input(makeTestCamera("Test camera", {{320, 240}})));
    std::atomic<int> pictures{0};
    std::atomic<int> width{0};
    session.setPreviewOutput([&](const graphics::Frame& frame) {
        width = frame.width();
        ++pictures;
    });
    session.startRunning();
    ASSERT_TRUE(waitFor([&] { return pictures >= 3; }));
    EXPECT_EQ(width, 320);
    // An empty function clears the preview.
    session.setPreviewOutput({});
    const int seen = pictures;
    const int64_t read = session.videoFramesRead();
    // Three more frames read prove that the camera is still running, so a count that stands still
    // is due to the clearing and not to a stalled session.
    ASSERT_TRUE(waitFor([&] { return session.videoFramesRead() >= read + 3; }));
    EXPECT_LE(pictures, seen + 1);  // at most one delivery was under way
    session.stopRunning();
}

TEST(CaptureSessionTest, AcceptsOneCameraAndOneMicrophoneAndPresetsTheCameraLists) {
    CaptureSession session;
    const auto camera = input(makeTestCamera("A", {{640, 480}, {1920, 1080}, {3840, 2160}}));
    const auto second = input(makeTestCamera("B", {{640, 480}}));
    const auto microphone = input(makeTestMicrophone("M"));
    EXPECT_TRUE(session.canSetSessionPreset(SessionPreset::hd4K3840x2160)) << "without a camera every preset fits";
    session.addInput(camera);
    // The camera's place is taken, while the microphone's is still free.
    EXPECT_FALSE(session.canAddInput(*second));
    EXPECT_TRUE(session.canAddInput(*microphone));
    session.setSessionPreset(SessionPreset::high);
    // High stops at 1920x1080 although the camera lists a larger size, and photo below takes the
    // largest.
    EXPECT_EQ(session.videoSize(), (media::PixelSize{1920, 1080}));
    session.setSessionPreset(SessionPreset::photo);
    EXPECT_EQ(session.videoSize(), (media::PixelSize{3840, 2160}));
    // Low gave 320x240 in the test above, and this camera does not list that size.
    EXPECT_FALSE(session.canSetSessionPreset(SessionPreset::low));
    session.removeInput(camera);
    EXPECT_TRUE(session.canAddInput(*second));
    // The microphone was only asked about and never added, so removing the camera leaves no
    // inputs.
    EXPECT_TRUE(session.inputs().empty());
}

TEST(CaptureDeviceInputTest, RefusesACameraNodeThatIsGone) {
    CaptureDevice gone;
    gone.localizedName = "Unplugged";
    gone.inputFormat = "v4l2";
    gone.url = "/dev/video-not-there";
    const auto made = CaptureDeviceInput::make(gone);
    ASSERT_FALSE(made.ok());
    // The error has to carry the device's readable name, so that a message can say which camera
    // failed.
    EXPECT_NE(made.error().message.find("Unplugged"), std::string::npos);
}

}  // namespace
}  // namespace glimra::capture

namespace glimra::capture {
namespace {

TEST(V4l2CameraTest, ListsAndReadsTheMachinesCameras) {
    const auto cameras = listV4l2Cameras();
    if (cameras.empty())
        GTEST_SKIP() << "no V4L2 capture device on this machine: the camera backend is not exercised";
    for (const auto& camera : cameras) {
        SCOPED_TRACE(camera.url);
        EXPECT_FALSE(camera.localizedName.empty());
        EXPECT_EQ(camera.inputFormat, "v4l2");
    }
    CaptureSession session;
    session.addInput(CaptureDeviceInput::make(cameras.front()).value());
    auto pictures = std::make_shared<VideoDataOutput>();
    std::atomic<int> count{0};
    pictures->setSampleBufferDelegate([&](const VideoSampleBuffer&) { ++count; });
    session.addOutput(pictures);
    session.startRunning();
    // The input's last error is printed only if fewer than four pictures came in time.
    EXPECT_TRUE(waitFor([&] { return count > 3; })) << session.lastInputError();
}

TEST(V4l2CameraTest, AnnouncesNodesComingAndGoing) {
    const auto folder = std::filesystem::temp_directory_path() / "hot_plug";
    std::filesystem::create_directories(folder);
    dispatch::ManualDispatcher dispatcher;
    // The temporary folder takes the place of the device folder, and the null sound device list is
    // why no microphones are expected at the end.
    const auto provider = makeSystemCaptureDeviceProvider(dispatcher, nullptr, folder.string());
    std::vector<CaptureDeviceEvent::Kind> events;
    provider->setEventHandler([&](const CaptureDeviceEvent& event) { events.push_back(event.kind); });
    const auto waitForEvents = [&](size_t count) {
        return waitFor([&] {
            dispatcher.drain();
            return events.size() >= count;
        });
    };
    // Written before the node, so that if this file were announced too, the exact comparison of
    // events would fail.
    std::ofstream(folder / "notes.txt") << "not a camera";
    std::ofstream(folder / "video3") << "a node";
    // The arrival is awaited before the node is removed. Otherwise it could come and go before it
    // was noticed.
    ASSERT_TRUE(waitForEvents(1));
    std::filesystem::remove(folder / "video3");
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events, (std::vector{CaptureDeviceEvent::Kind::connected, CaptureDeviceEvent::Kind::disconnected}));
    EXPECT_TRUE(provider->audioDevices().empty()) << "microphones listed without a sound server";
}

TEST(V4l2CameraTest, AFolderWithoutCaptureNodesListsNothing) {
    const auto folder = std::filesystem::temp_directory_path() / "no_cameras";
    std::filesystem::create_directories(folder);
    // The name fits a video node, but a regular file is no V4L2 device, so the name alone must not
    // get it listed.
    std::ofstream(folder / "video0") << "not a device";
    EXPECT_TRUE(listV4l2Cameras(folder.string()).empty());
}

}  // namespace
}  // namespace glimra::capture
