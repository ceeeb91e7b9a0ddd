/*
 * Feeds small interleaved sample buffers to measurePowerLevel and checks the average and peak it
 * reports in decibels, down to the floor used for silence.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "platform/capture/audio_power_level.h"

namespace glimra::capture {
namespace {

TEST(AudioPowerLevelTest, MeasuresRootMeanSquareAndPeakInDecibels) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        float average;
        float peak;
    };
    // One full sample in four has a mean square of 0.25, so a root of 0.5, which is -6.0206 dB.
    const Case cases[] = {
        {"full-scale square", {1, -1, 1, -1}, 0.0f, 0.0f},
        {"half-scale square", {0.5f, -0.5f, 0.5f, -0.5f}, -6.0206f, -6.0206f},
        {"one loud sample", {0, 0, 0, 1}, -6.0206f, 0.0f},
        {"silence", {0, 0, 0, 0}, AudioPowerLevel::kSilenceLevel, AudioPowerLevel::kSilenceLevel},
        {"no samples", {}, AudioPowerLevel::kSilenceLevel, AudioPowerLevel::kSilenceLevel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Four samples in two channels make two frames.
        const auto level = measurePowerLevel(c.samples.data(), int(c.samples.size()) / 2, 2);
        EXPECT_NEAR(level.averagePowerLevel, c.average, 0.001f);
        EXPECT_NEAR(level.peakHoldLevel, c.peak, 0.001f);
        // The logarithm of zero would be infinite.
        EXPECT_TRUE(std::isfinite(level.averagePowerLevel));
    }
}

}  // namespace
}  // namespace glimra::capture
