#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/audio/pulse_audio_output.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_sound.h"

namespace glimra::audio {
namespace {

using namespace std::chrono_literals;

class PulseAudioOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PulseAudioOutput::serverAvailable(1000ms))
            GTEST_SKIP()
                << "No PulseAudio server answers (set PULSE_SERVER or start one with a null sink to run this test).";
    }
};

TEST_F(PulseAudioOutputTest, PlaysToTheDefaultSinkAndCountsPlayedFrames) {
    auto output = PulseAudioOutput::open({});
    ASSERT_TRUE(output.ok()) << output.error().message;
    std::atomic<int64_t> rendered{0};
    double phase = 0;
    (*output)->start([&](float* samples, int frames) {
        for (int i = 0; i < frames; ++i, phase += 2 * M_PI * 440 / 48000)
            samples[2 * i] = samples[2 * i + 1] = 0.1f * std::sin(phase);
        rendered += frames;
    });
    (*output)->setPaused(false);
    // Sinks may take a while to start pulling (a null sink buffers up to two seconds at first).
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((*output)->framesPlayed() < 4800 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    const int64_t played = (*output)->framesPlayed();
    EXPECT_GE(played, 4800);
    EXPECT_LE(played, rendered.load());

    (*output)->setPaused(true);
    (*output)->flush();
    EXPECT_LT((*output)->framesPlayed(), 4800);
    (*output)->stop();
}

// Polls until the count reaches `frames` or the timeout passes; answers the last count.
int64_t waitForPlayed(const PulseAudioOutput& output, int64_t frames, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output.framesPlayed() < frames && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    return output.framesPlayed();
}

// A stream that waits corked before it first plays (an editor opened and left paused) starts
// counting as soon as it plays, and again after every pause, flush and play. The server's own
// clock of such a stream runs on while corked; a count based on it stood still for as long as the
// stream had waited. The wait here is longer than the timeout, so a count held back by it fails.
TEST_F(PulseAudioOutputTest, CountStartsAtOnceAfterAWaitCorked) {
    auto opened = PulseAudioOutput::open({});
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    PulseAudioOutput& output = **opened;
    std::atomic<int64_t> rendered{0};
    output.start([&](float* samples, int frames) {
        std::fill(samples, samples + 2 * frames, 0.0f);
        rendered += frames;
    });
    for (const auto wait : {3000ms, 2500ms}) {
        SCOPED_TRACE(wait.count());
        output.setPaused(true);
        const int64_t corked = output.framesPlayed();
        std::this_thread::sleep_for(wait);
        EXPECT_EQ(output.framesPlayed(), corked) << "the count ran on while corked";
        output.flush();
        EXPECT_EQ(output.framesPlayed(), 0);
        output.setPaused(false);
        // 4,800 frames are 0.1 s at 48 kHz; the timeout only tells a running count from a held one.
        const int64_t played = waitForPlayed(output, 4800, 1500ms);
        EXPECT_GE(played, 4800) << "the count held back after the stream had waited corked";
        EXPECT_LE(played, rendered.load());
        // It goes on rising, never back.
        const int64_t later = waitForPlayed(output, played + 4800, 1500ms);
        EXPECT_GE(later, played + 4800);
    }
    output.stop();
}

TEST_F(PulseAudioOutputTest, UnknownDeviceIsRefused) {
    PulseAudioOutput::Options options;
    options.device = "no-such-sink-for-tests";
    auto output = PulseAudioOutput::open(options);
    ASSERT_FALSE(output.ok());
    EXPECT_NE(output.error().message.find("no-such-sink-for-tests"), std::string::npos);
}

using ServerOverride = testing::SoundServerOverride;

// A server that takes the connection and never answers: opening gives up after connectTimeout.
TEST(PulseAudioOutputErrors, ServerThatNeverAnswersTimesOut) {
    const testing::ShortTempFolder folder("pulse");
    const std::string socketPath = (folder.path() / "silent.socket").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    {
        ServerOverride server("unix:" + socketPath);
        PulseAudioOutput::Options options;
        options.connectTimeout = 300ms;
        auto opening = std::async(std::launch::async, [&] { return PulseAudioOutput::open(options).ok(); });
        auto probing = std::async(std::launch::async, [] { return PulseAudioOutput::serverAvailable(300ms); });
        // Generous: this only tells a timeout from a hang.
        ASSERT_EQ(opening.wait_for(20s), std::future_status::ready) << "open() ignores its connect timeout";
        ASSERT_EQ(probing.wait_for(20s), std::future_status::ready) << "serverAvailable() ignores its timeout";
        EXPECT_FALSE(opening.get());
        EXPECT_FALSE(probing.get());
    }
    ::close(listener);
}

// The sound server goes away in the middle of playback: the clock neither jumps back to zero nor
// stops while playing, pausing still holds it, and nothing hangs.
TEST(PulseAudioOutputErrors, ServerGoneMidPlayKeepsTheClockGoing) {
    if (!testing::PrivateSoundServer::installed())
        GTEST_SKIP() << "pulseaudio is not installed";
    testing::PrivateSoundServer server;
    if (!server.start())
        GTEST_SKIP() << "the private sound server did not start";
    ServerOverride override(server.address());
    auto output = PulseAudioOutput::open({});
    ASSERT_TRUE(output.ok()) << output.error().message;
    (*output)->start([](float* samples, int frames) { std::fill(samples, samples + 2 * frames, 0.0f); });
    (*output)->setPaused(false);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((*output)->framesPlayed() < 4800 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    const int64_t before = (*output)->framesPlayed();
    ASSERT_GE(before, 4800);

    server.stop();
    std::this_thread::sleep_for(200ms);
    const int64_t after = (*output)->framesPlayed();
    EXPECT_GE(after, before);
    std::this_thread::sleep_for(300ms);
    const int64_t later = (*output)->framesPlayed();
    EXPECT_GT(later, after + 4800) << "the clock stopped with the server";

    (*output)->setPaused(true);
    const int64_t paused = (*output)->framesPlayed();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ((*output)->framesPlayed(), paused);
    (*output)->flush();
    EXPECT_EQ((*output)->framesPlayed(), 0);
    (*output)->stop();
}

}  // namespace
}  // namespace glimra::audio
