#include "platform/audio/pulse_audio_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace glimra::audio {
namespace {

using namespace std::chrono_literals;

class PulseAudioOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PulseAudioOutput::serverAvailable(1000ms))
      GTEST_SKIP() << "No PulseAudio server answers (set PULSE_SERVER or start one with a null sink to run this test).";
  }
};

TEST_F(PulseAudioOutputTest, PlaysToTheDefaultSinkAndCountsPlayedFrames) {
  auto output = PulseAudioOutput::open({});
  ASSERT_TRUE(output.ok()) << output.error().message;
  std::atomic<int64_t> rendered{0};
  double phase = 0;
  (*output)->start([&](float* samples, int frames) {
    for (int i = 0; i < frames; ++i, phase += 2 * M_PI * 440 / 48000) samples[2 * i] = samples[2 * i + 1] = 0.1f * std::sin(phase);
    rendered += frames;
  });
  (*output)->setPaused(false);
  // Sinks may take a while to start pulling (a null sink buffers up to two seconds at first).
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while ((*output)->framesPlayed() < 4800 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  const int64_t played = (*output)->framesPlayed();
  EXPECT_GE(played, 4800);
  EXPECT_LE(played, rendered.load());

  (*output)->setPaused(true);
  (*output)->flush();
  EXPECT_LT((*output)->framesPlayed(), 4800);
  (*output)->stop();
}

TEST_F(PulseAudioOutputTest, UnknownDeviceIsRefused) {
  PulseAudioOutput::Options options;
  options.device = "no-such-sink-for-tests";
  auto output = PulseAudioOutput::open(options);
  ASSERT_FALSE(output.ok());
  EXPECT_NE(output.error().message.find("no-such-sink-for-tests"), std::string::npos);
}

}  // namespace
}  // namespace glimra::audio
