#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/capture/screen_stream.h"
#include "tests/support/media_fixtures.h"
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
    auto stream = makeX11ScreenStream({ScreenCaptureFilter::Kind::display, display_, {}},
                                      {.width = 64, .height = 36, .capturesAudio = true});
    Collector collector;
    ASSERT_TRUE(stream->addOutput(ScreenSampleType::screen, collector.output(ScreenSampleType::screen)).ok());
    ASSERT_TRUE(stream->addOutput(ScreenSampleType::audio, collector.output(ScreenSampleType::audio)).ok());
    ASSERT_TRUE(stream->start().ok());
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

}  // namespace
}  // namespace glimra::capture
