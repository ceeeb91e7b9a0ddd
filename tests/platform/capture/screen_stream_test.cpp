#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/capture/screen_stream.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_sound.h"
#include "tests/support/x11_fixtures.h"

namespace glimra::capture {
namespace {

using namespace std::chrono_literals;
using testing::TestWindow;

// Collects what a stream delivers, for a test thread to wait on.
struct Collector {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ScreenSample> screen;
    std::vector<ScreenSample> audio;

    ScreenStream::Output output(ScreenSampleType type) {
        return [this, type](const ScreenSample& sample) {
            const std::lock_guard lock(mutex);
            (type == ScreenSampleType::screen ? screen : audio).push_back(sample);
            changed.notify_all();
        };
    }
    bool waitForScreen(size_t count, std::chrono::seconds timeout = 10s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return screen.size() >= count; });
    }
};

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
        if (!stream->addOutput(ScreenSampleType::screen, collector.output(ScreenSampleType::screen)).ok() ||
            !stream->addOutput(ScreenSampleType::audio, collector.output(ScreenSampleType::audio)).ok() ||
            !stream->start().ok())
            return nullptr;
        return stream;
    }
    DisplayInfo display_;
};

TEST_F(ScreenStreamTest, DeliversScaledPicturesOfTheDisplayOnTheMonotonicClock) {
    const TestWindow window({.x = 0, .y = 0, .width = 400, .height = 300, .colour = 0xFF20C040});
    ScreenCaptureFilter filter{ScreenCaptureFilter::Kind::display, display_, {}};
    auto stream = makeX11ScreenStream(filter, {.width = display_.width / 2, .height = display_.height / 2});
    Collector collector;
    ASSERT_TRUE(stream->addOutput(ScreenSampleType::screen, collector.output(ScreenSampleType::screen)).ok());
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
    stream->setPictureDemand([&] { return ++asked % 2 == 0; });  // every second picture
    ASSERT_TRUE(stream->start().ok());
    ASSERT_TRUE(collector.waitForScreen(4));
    stream->stop();
    const std::lock_guard lock(collector.mutex);
    for (size_t i = 0; i < collector.screen.size(); ++i) {
        EXPECT_EQ(bool(collector.screen[i].image), i % 2 == 1) << i;
        EXPECT_TRUE(collector.screen[i].presentationTime.isValid());
    }
}

TEST_F(ScreenStreamTest, AWindowStreamShowsOnlyThatWindowAndEndsWhenItCloses) {
    const TestWindow below({.x = 0, .y = 0, .width = 800, .height = 600, .colour = 0xFFFF0000});
    TestWindow window({.x = 100, .y = 100, .width = 320, .height = 240, .colour = 0xFF0000FF});
    const auto content = queryShareableContent();
    ASSERT_TRUE(content.ok());
    WindowInfo info;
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
    EXPECT_EQ(sound.audio.size(), size_t(sound.audioFrames) * 2);
    EXPECT_TRUE(sound.presentationTime.isValid());
}

// The computer plays nothing, its output suspended on a sound server of the test's own: its
// monitor delivers no sound and the read of it waits. The stream stops all the same, as a quit
// stops it, and leaves no recording stream behind on the server.
TEST_F(ScreenStreamTest, StopsWhileTheComputerPlaysNothing) {
    if (!glimra::testing::PrivateSoundServer::installed())
        GTEST_SKIP() << "pulseaudio is not installed";
    glimra::testing::PrivateSoundServer server;
    ASSERT_TRUE(server.start()) << "the private sound server did not start";
    const glimra::testing::SoundServerOverride use(server.address());
    const std::string sink = glimra::testing::PrivateSoundServer::kPrivateSink;
    const std::string monitor = sink + ".monitor";
    ASSERT_TRUE(glimra::testing::pactl({"set-default-sink", sink}).has_value());
    ASSERT_TRUE(glimra::testing::pactl({"suspend-sink", sink, "1"}).has_value());

    Collector collector;
    const auto stream = startWithSound(collector);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(collector.waitForScreen(3));
    ASSERT_EQ(glimra::testing::recordingStreamsOn(monitor), 1) << "the computer's sound is not being read";

    auto stopping = std::async(std::launch::async, [&] { return stream->stop(); });
    if (stopping.wait_for(60s) != std::future_status::ready) {
        // The reading thread never returns, so neither would this test.
        std::fprintf(stderr, "stopping a screen stream whose computer plays nothing hangs\n");
        std::_Exit(1);
    }
    EXPECT_EQ(stopping.get().kind, ScreenStreamStop::Kind::stopped);
    EXPECT_EQ(glimra::testing::recordingStreamsOn(monitor), 0);
    const std::lock_guard lock(collector.mutex);
    EXPECT_TRUE(collector.audio.empty()) << "a suspended output plays no sound";
}

}  // namespace
}  // namespace glimra::capture
