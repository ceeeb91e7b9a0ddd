/*
 * Runs real screen streams against an X display and checks their pictures, their sound, the times
 * of both and how a stream stops. Callbacks store what arrives under a mutex and signal a
 * condition variable that the test thread waits on. Outputs are added before the start, as a
 * running stream refuses them. Two tests depend on exactly what the computer plays, so they bring
 * a sound server of their own; one of them writes a whole take to a file and reads its sound back.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/capture/screen_stream.h"
#include "platform/media/asset_probe.h"
#include "platform/media/asset_writer.h"
#include "platform/media/audio_reader.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_sound.h"
#include "tests/support/x11_fixtures.h"

namespace glimra::capture {
namespace {

using namespace std::chrono_literals;
using testing::TestWindow;

// Collects what a stream delivers, for a test thread to wait on.
struct Collector {
    // Guards both lists. One condition variable serves both, so a waiter checks its own count
    // again each time it is woken.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ScreenSample> screen;
    std::vector<ScreenSample> audio;

    // The callback keeps a pointer to this collector, which therefore has to live until the stream
    // has stopped delivering. It takes the mutex for each sample, so a test that holds the mutex
    // holds up the delivery.
    ScreenStream::Output output(ScreenSampleType type) {
        return [this, type](const ScreenSample& sample) {
            const std::lock_guard lock(mutex);
            (type == ScreenSampleType::screen ? screen : audio).push_back(sample);
            changed.notify_all();
        };
    }
    // False when the time ran out. The lock is released on return, so the lists have to be locked
    // again before they are read while the stream runs.
    bool waitForScreen(size_t count, std::chrono::seconds timeout = 10s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return screen.size() >= count; });
    }
};

// Skips the test where there is no display, and otherwise keeps the first display found as the one
// to stream.
class ScreenStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::displayAvailable())
            GTEST_SKIP() << testing::kNoDisplayMessage;
        const auto content = queryShareableContent();
        ASSERT_TRUE(content.ok());
        display_ = content->displays[0];
    }
    // A stream of the display with the computer's sound, started; null when it could not start.
    std::unique_ptr<ScreenStream> startWithSound(Collector& collector) {
        auto stream = makeX11ScreenStream({ScreenCaptureFilter::Kind::display, display_, {}},
                                          {.width = 64, .height = 36, .capturesAudio = true});
        // Both outputs go in before start(). The first call that fails ends the chain, and the
        // stream is destroyed with the return.
        if (!stream->addOutput(ScreenSampleType::screen, collector.output(ScreenSampleType::screen)).ok() ||
            !stream->addOutput(ScreenSampleType::audio, collector.output(ScreenSampleType::audio)).ok() ||
            !stream->start().ok())
            return nullptr;
        return stream;
    }
    DisplayInfo display_;
};

// The computer's sound from a sound server of the test's own, just started, whose only output is
// the default one.
class ScreenStreamOwnSoundServerTest : public ScreenStreamTest {
protected:
    static constexpr const char* kSink = glimra::testing::PrivateSoundServer::kPrivateSink;

    void SetUp() override {
        ScreenStreamTest::SetUp();
        // A skip in the base SetUp() returns from that function only, so it has to be looked for
        // here, or a sound server would be started for a test that does not run.
        if (IsSkipped())
            return;
        if (!glimra::testing::PrivateSoundServer::installed())
            GTEST_SKIP() << "pulseaudio is not installed";
        ASSERT_TRUE(server_.start()) << "the private sound server did not start";
        // The address is taken once the server has started, and the override is in place before
        // pactl sets the default output.
        use_.emplace(server_.address());
        ASSERT_TRUE(glimra::testing::pactl({"set-default-sink", kSink}).has_value());
    }

    // Members are destroyed in reverse order: the override goes first, then the server whose
    // address it was given.
    glimra::testing::PrivateSoundServer server_;
    std::optional<glimra::testing::SoundServerOverride> use_;
};

TEST_F(ScreenStreamTest, DeliversScaledPicturesOfTheDisplayOnTheMonotonicClock) {
    const TestWindow window({.x = 0, .y = 0, .width = 400, .height = 300, .colour = 0xFF20C040});
    ScreenCaptureFilter filter{ScreenCaptureFilter::Kind::display, display_, {}};
    auto stream = makeX11ScreenStream(filter, {.width = display_.width / 2, .height = display_.height / 2});
    Collector collector;
    ASSERT_TRUE(stream->addOutput(ScreenSampleType::screen, collector.output(ScreenSampleType::screen)).ok());
    // Taken before the start, as `after` is taken after the stop, so a sample stamped on the same
    // clock has to lie between the two.
    const MediaTime before = ScreenStream::monotonicNow();
    ASSERT_TRUE(stream->start().ok());
    ASSERT_TRUE(collector.waitForScreen(3));
    EXPECT_EQ(stream->stop().kind, ScreenStreamStop::Kind::stopped);
    const MediaTime after = ScreenStream::monotonicNow();

    const std::lock_guard lock(collector.mutex);
    const ScreenSample& sample = collector.screen.back();
    ASSERT_TRUE(sample.image);
    EXPECT_EQ(sample.image.width(), display_.width / 2);
    EXPECT_EQ(sample.image.height(), display_.height / 2);
    // At half size the 400x300 window covers 200x150 pixels of the picture, and (100, 75) is its
    // middle.
    EXPECT_LE(testing::colourDistance(sample.image.pixel(100, 75), 0xFF20C040), 8);
    EXPECT_GE(sample.presentationTime, before);
    EXPECT_LE(sample.presentationTime, after);
    EXPECT_GT(sample.presentationTime, collector.screen.front().presentationTime);
}

TEST_F(ScreenStreamTest, PicturesNobodyWantsAreNotConverted) {
    auto stream = makeX11ScreenStream({ScreenCaptureFilter::Kind::display, display_, {}}, {.width = 64, .height = 36});
    Collector collector;
    ASSERT_TRUE(stream->addOutput(ScreenSampleType::screen, collector.output(ScreenSampleType::screen)).ok());
    std::atomic<int> asked{0};
    // The first question gets false and the second true, so sample 0 comes without an image and
    // sample 1 with one. The pattern holds only if the stream asks once for each picture.
    stream->setPictureDemand([&] { return ++asked % 2 == 0; });  // every second picture
    ASSERT_TRUE(stream->start().ok());
    ASSERT_TRUE(collector.waitForScreen(4));
    stream->stop();
    const std::lock_guard lock(collector.mutex);
    for (size_t i = 0; i < collector.screen.size(); ++i) {
        // An unwanted picture is still delivered with its time; only its image is empty.
        EXPECT_EQ(bool(collector.screen[i].image), i % 2 == 1) << i;
        EXPECT_TRUE(collector.screen[i].presentationTime.isValid());
    }
}

TEST_F(ScreenStreamTest, AWindowStreamShowsOnlyThatWindowAndEndsWhenItCloses) {
    // The red window lies under the blue one and reaches beyond it on all sides, so anything taken
    // from around or beneath the blue window shows as red.
    const TestWindow below({.x = 0, .y = 0, .width = 800, .height = 600, .colour = 0xFFFF0000});
    TestWindow window({.x = 100, .y = 100, .width = 320, .height = 240, .colour = 0xFF0000FF});
    const auto content = queryShareableContent();
    ASSERT_TRUE(content.ok());
    WindowInfo info;
    // Takes the window from the query's list. Where it is missing, `info` stays as it was made and
    // the id check below ends the test.
    for (const auto& candidate : content->windows) {
        if (candidate.windowID == window.id())
            info = candidate;
    }
    ASSERT_EQ(info.windowID, window.id());
    auto stream = makeX11ScreenStream({ScreenCaptureFilter::Kind::window, {}, info}, {.width = 320, .height = 240});
    Collector collector;
    ASSERT_TRUE(stream->addOutput(ScreenSampleType::screen, collector.output(ScreenSampleType::screen)).ok());
    ASSERT_TRUE(stream->start().ok());
    ASSERT_TRUE(collector.waitForScreen(2));
    {
        const std::lock_guard lock(collector.mutex);
        const graphics::Frame& image = collector.screen.back().image;
        ASSERT_TRUE(image);
        // Two points one pixel inside opposite corners of the 320x240 picture, and its middle. A
        // picture shifted by a few pixels would show something else at one of the corners.
        for (const auto& [x, y] : {std::pair{1, 1}, {318, 238}, {160, 120}}) {
            EXPECT_LE(testing::colourDistance(image.pixel(x, y), 0xFF0000FF), 8) << x << "," << y;
        }
    }
    window.destroy();
    const ScreenStreamStop stop = stream->stop();
    // The capture thread may or may not have met the closed window before the stop.
    EXPECT_NE(stop.kind, ScreenStreamStop::Kind::notRunning);
}

TEST_F(ScreenStreamTest, StopWithoutStartHasNothingToStopAndOutputsComeFirst) {
    auto stream = makeX11ScreenStream({ScreenCaptureFilter::Kind::display, display_, {}}, {.width = 64, .height = 64});
    // The answer follows the stream's state: nothing is running before a start or after an earlier
    // stop, and only the stop that ends a started stream says `stopped`.
    EXPECT_EQ(stream->stop().kind, ScreenStreamStop::Kind::notRunning);
    const Status started = stream->start();
    ASSERT_TRUE(started.ok()) << started.error().message;
    EXPECT_FALSE(stream->addOutput(ScreenSampleType::screen, [](const ScreenSample&) {}).ok());
    EXPECT_EQ(stream->stop().kind, ScreenStreamStop::Kind::stopped);
    EXPECT_EQ(stream->stop().kind, ScreenStreamStop::Kind::notRunning);
}

TEST_F(ScreenStreamTest, DeliversTheComputersSoundBetweenPictures) {
    if (testing::runProgram({"pactl", "info"}) != 0)
        GTEST_SKIP() << "No PulseAudio server answers";
    Collector collector;
    const auto stream = startWithSound(collector);
    ASSERT_TRUE(stream);
    {
        // The result of the wait is not used, as the counts are checked after the stop. The block
        // releases the mutex before stop(), because a delivery under way needs it to get done.
        std::unique_lock lock(collector.mutex);
        // Pictures keep coming while the sound does: waiting for sound never holds the pictures up.
        collector.changed.wait_for(lock, 10s,
                                   [&] { return collector.audio.size() >= 10 && collector.screen.size() >= 10; });
    }
    stream->stop();
    const std::lock_guard lock(collector.mutex);
    ASSERT_GE(collector.screen.size(), 10u);
    ASSERT_FALSE(collector.audio.empty());
    const ScreenSample& sound = collector.audio.front();
    EXPECT_EQ(sound.sampleRate, 48000);
    EXPECT_EQ(sound.channels, 2);
    // One value per channel and frame, so 480 frames make 960 values.
    EXPECT_EQ(sound.audio.size(), size_t(sound.audioFrames) * 2);
    EXPECT_TRUE(sound.presentationTime.isValid());
}

// The computer plays nothing, its output suspended on a sound server of the test's own: its
// monitor delivers no sound and the read of it waits. The stream stops all the same, as a quit
// stops it, and leaves no recording stream behind on the server.
TEST_F(ScreenStreamOwnSoundServerTest, StopsWhileTheComputerPlaysNothing) {
    // PulseAudio names the monitor of an output after the output, with this ending.
    const std::string monitor = std::string(kSink) + ".monitor";
    ASSERT_TRUE(glimra::testing::pactl({"suspend-sink", kSink, "1"}).has_value());

    Collector collector;
    const auto stream = startWithSound(collector);
    ASSERT_TRUE(stream);
    // Pictures have to arrive although no sound does. The next check finds the reader on the
    // monitor; without it, the count of 0 after the stop would prove nothing.
    ASSERT_TRUE(collector.waitForScreen(3));
    ASSERT_EQ(glimra::testing::recordingStreamsOn(monitor), 1) << "the computer's sound is not being read";

    // The stop runs on another thread so that this one can give up waiting for it.
    auto stopping = std::async(std::launch::async, [&] { return stream->stop(); });
    if (stopping.wait_for(60s) != std::future_status::ready) {
        // The reading thread never returns, so neither would this test.
        std::fprintf(stderr, "stopping a screen stream whose computer plays nothing hangs\n");
        // Returning is no way out: the future from std::async waits for its task in its
        // destructor.
        std::_Exit(1);
    }
    EXPECT_EQ(stopping.get().kind, ScreenStreamStop::Kind::stopped);
    EXPECT_EQ(glimra::testing::recordingStreamsOn(monitor), 0);
    const std::lock_guard lock(collector.mutex);
    EXPECT_TRUE(collector.audio.empty()) << "a suspended output plays no sound";
}

// A take of the screen with the computer's sound, from a sound server of the test's own that has
// just started: its output's monitor gives its first sound only a while into the take. The take's
// sound track starts with its first picture all the same, silent until the first sound the monitor
// gave, which plays at its own time and on without gaps (a tone plays throughout).
TEST_F(ScreenStreamOwnSoundServerTest, ATakesComputerSoundStartsWithItsPicturesAndTheSoundAtItsOwnTime) {
    const auto tone = glimra::testing::playTone(kSink);
    ASSERT_TRUE(tone);

    const std::string path = (testing::makeTempFolder("screen-sound") / "take.mov").string();
    media::AssetWriterSettings settings;
    settings.path = path;
    settings.video = media::VideoEncoderSettings{};
    settings.video->size = {64, 36};
    settings.audio = media::AudioEncoderSettings{};
    settings.live = true;
    settings.playableWhenCutOff = true;
    auto made = media::AssetWriter::create(settings);
    ASSERT_TRUE(made) << media::errorName(made.error());
    media::AssetWriter& writer = *made.value();

    // As a take does: the first picture starts it, and sound from before it is left out.
    std::mutex mutex;
    std::condition_variable changed;
    // These times are shared by the two callbacks and the waiting test under `mutex`; an invalid
    // one means that it has not happened yet.
    MediaTime firstPicture = MediaTime::invalid(), firstSound = MediaTime::invalid(), lastSound = MediaTime::invalid();
    MediaTime firstSoundHandedOver = MediaTime::invalid();
    auto stream = makeX11ScreenStream({ScreenCaptureFilter::Kind::display, display_, {}},
                                      {.width = 64, .height = 36, .capturesAudio = true});
    ASSERT_TRUE(stream
                    ->addOutput(ScreenSampleType::screen,
                                [&](const ScreenSample& sample) {
                                    // Only a picture the writer accepted starts the take, and the
                                    // sound callback drops what it gets until then.
                                    if (sample.image && writer.appendVideo(sample.image, sample.presentationTime)) {
                                        const std::lock_guard lock(mutex);
                                        if (!firstPicture.isValid())
                                            firstPicture = sample.presentationTime;
                                    }
                                })
                    .ok());
    ASSERT_TRUE(
        stream
            ->addOutput(ScreenSampleType::audio,
                        [&](const ScreenSample& sample) {
                            const std::lock_guard lock(mutex);
                            // Leaving out earlier sound makes `firstSound` the first sound in the
                            // file, which the check of its position below relies on.
                            if (!firstPicture.isValid() || sample.presentationTime < firstPicture)
                                return;
                            if (writer.appendAudio(sample.audio.data(), sample.audioFrames, sample.presentationTime)) {
                                if (!firstSound.isValid()) {
                                    firstSound = sample.presentationTime;
                                    firstSoundHandedOver = ScreenStream::monotonicNow();
                                }
                                lastSound = sample.presentationTime;
                                changed.notify_all();
                            }
                        })
            .ok());
    ASSERT_TRUE(stream->start().ok());
    {
        std::unique_lock lock(mutex);
        // Two seconds from the first to the last accepted sound give about 200 windows of 10 ms to
        // look for gaps in. Only the sound callback signals, as the condition depends on sound
        // alone.
        changed.wait_for(lock, 30s, [&] { return firstSound.isValid() && (lastSound - firstSound).seconds() >= 2.0; });
    }
    // The stream stops before the writer finishes, so that no callback appends to a finished file.
    stream->stop();
    ASSERT_EQ(writer.finish(), media::MediaError::None);
    ASSERT_TRUE(firstSound.isValid()) << "no sound came from the computer";
    // Its time is when it was taken, before it was handed over.
    EXPECT_LE(firstSound, firstSoundHandedOver);
    // Where the tone has to begin in the file: a first picture at 100.00 s and a first sound at
    // 100.35 s give 0.35 s, which is sample 16800 at 48000 a second.
    const double soundFrom = (firstSound - firstPicture).seconds();

    const auto info = media::probeAsset(path);
    ASSERT_TRUE(info) << media::errorName(info.error());
    const media::TrackInfo* video = info->firstTrack(media::TrackKind::Video);
    const media::TrackInfo* audio = info->firstTrack(media::TrackKind::Audio);
    ASSERT_TRUE(video && audio);
    // The wait for the first sound has to be silence inside the track, not a later start of the
    // track.
    EXPECT_NEAR(audio->start.seconds(), video->start.seconds(), 0.001);
    const auto samples = media::readAllAudio(path, 48000, 1);
    ASSERT_TRUE(samples) << media::errorName(samples.error());
    // The lead-in is silent, so the first sample above 0.1 marks where the tone begins.
    const auto loud = std::find_if(samples->begin(), samples->end(), [](float v) { return std::abs(v) > 0.1f; });
    ASSERT_NE(loud, samples->end());
    const double loudFrom = double(loud - samples->begin()) / 48000;
    EXPECT_NEAR(loudFrom, soundFrom, 0.01);
    // Every 10 ms of it after that holds the tone, up to the last sound taken.
    const size_t window = 480;
    // `lastSound` is the time at which the last accepted buffer begins, so sound has to fill
    // everything before it. The number of samples read bounds the index as well.
    const size_t last = std::min(samples->size(), size_t((lastSound - firstPicture).seconds() * 48000));
    // The windows follow one another without overlap, so a gap of 20 ms covers at least one whole
    // window wherever it falls, and the level of that window drops to about 0.
    for (size_t at = size_t(loud - samples->begin()); at + window <= last; at += window) {
        double energy = 0;
        for (size_t i = at; i < at + window; ++i)
            energy += double((*samples)[i]) * (*samples)[i];
        // The level is the root mean square of the window, which does not depend on the sign of
        // the samples.
        ASSERT_GT(std::sqrt(energy / window), 0.2) << "a gap in the sound " << double(at) / 48000 << " s into the take";
    }
}

}  // namespace
}  // namespace glimra::capture
