/*
 * Pins down the numbers behind the equalizer drawing: the response in dB at a frequency, the
 * curve's heights, and the fractions for the level and reduction bars. The calls are pure
 * functions over an AudioFXSettings value, so each test sets just the fields it needs and leaves
 * the others at their defaults.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/inspectors/core/eq_response.h"

namespace glimra::inspectors {
namespace {

using model::AudioFXSettings;

TEST(EQResponseTest, NeutralSettingsDrawAFlatLineAtMidHeight) {
    AudioFXSettings settings;
    settings.highPassHz = 20;  // exactly 20 adds no high-pass term
    // Heights map -18 to 18 dB onto 0 to 1, so 0 dB is 18 / 36 = 0.5 and 6 dB is 24 / 36 = 2/3.
    for (const double height : eqCurveHeights(settings))
        EXPECT_DOUBLE_EQ(height, 0.5);
    EXPECT_DOUBLE_EQ(bandLevel(0, 1.0, 0), 0.175);
}

TEST(EQResponseTest, LowBellAt120Hz) {
    AudioFXSettings settings;
    settings.lowGainDB = 6;
    settings.lowFrequencyHz = 120;
    EXPECT_NEAR(responseDB(settings, 120), 6, 1e-9);
    // The bell is gain * exp(-d * d / (2 * w * w)), with d in octaves from the centre. Here w is
    // 0.9, so the divisor is 1.62, and one octave either way leaves about 3.24 of 6 dB.
    EXPECT_NEAR(responseDB(settings, 60), 6 * std::exp(-1 / 1.62), 1e-9);
    EXPECT_NEAR(responseDB(settings, 240), 3.24, 0.01);
    // The curve peaks at point 11 (about 0.183 of the width), a third from the top.
    const auto heights = eqCurveHeights(settings);
    int peak = 0;
    for (int i = 1; i < kEQCurvePointCount; ++i)
        if (heights[i] > heights[peak])
            peak = i;
    EXPECT_EQ(peak, 11);
    EXPECT_NEAR(heights[peak], 2.0 / 3.0, 0.01);
}

TEST(EQResponseTest, HighPassRamp) {
    AudioFXSettings settings;
    settings.highPassHz = 80;
    EXPECT_DOUBLE_EQ(responseDB(settings, 40), -9);
    EXPECT_DOUBLE_EQ(responseDB(settings, 80), 0);
    EXPECT_DOUBLE_EQ(responseDB(settings, 1000), 0);
    // A full cut plus a low cut stays on the bottom edge.
    settings.highPassHz = 250;
    settings.lowGainDB = -12;
    settings.lowFrequencyHz = 1;
    // One octave below its centre the low bell still adds -12 * exp(-1 / 1.62), about -6.5 dB, so
    // the sum is held at -18.
    EXPECT_DOUBLE_EQ(responseDB(settings, 0.5), -18);
}

TEST(EQResponseTest, MidBandWidthFromQ) {
    struct Case {
        double q, width;
    };
    // The width is 0.95 / Q, held between 0.25 and 1.9: Q 0.4 would give 2.375 and Q 5 would give
    // 0.19. A NaN takes the widest value.
    for (const Case c : {Case{0.4, 1.9}, Case{1, 0.95}, Case{5, 0.25}, Case{0.5, 1.9},
                         Case{std::numeric_limits<double>::quiet_NaN(), 1.9}}) {
        SCOPED_TRACE(c.q);
        EXPECT_DOUBLE_EQ(midBandWidth(c.q), c.width);
    }
    // The width shows in the curve: one octave off a 6 dB mid bell at Q 1 keeps 6 x exp(-1 / 1.805).
    AudioFXSettings settings;
    settings.midGainDB = 6;
    settings.midFrequencyHz = 1000;
    settings.midQ = 1;
    EXPECT_NEAR(responseDB(settings, 2000), 6 * std::exp(-1 / 1.805), 1e-6);
}

TEST(EQResponseTest, BandsWithoutAPositiveFrequencyAddNothing) {
    AudioFXSettings settings;
    settings.lowGainDB = 12;
    settings.lowFrequencyHz = 0;
    settings.highGainDB = 12;
    settings.highFrequencyHz = -5;
    // Distance in octaves needs the logarithm of a frequency ratio, so such bands are skipped and
    // the result stays 0 instead of NaN.
    EXPECT_DOUBLE_EQ(responseDB(settings, 100), 0);
}

TEST(EQResponseTest, BandLevelsAndBarFractions) {
    EXPECT_DOUBLE_EQ(bandLevel(6, 0.9, 0.5), 0.555);
    EXPECT_DOUBLE_EQ(bandLevel(30, 1.0, 2), 1.0);
    EXPECT_DOUBLE_EQ(bandLevel(std::numeric_limits<double>::quiet_NaN(), 1.0, 0), 0);
    // Reduction is drawn on an 18 dB scale, so 9 fills half the bar and 24 is held to 1.
    EXPECT_DOUBLE_EQ(reductionBarFraction(9), 0.5);
    EXPECT_DOUBLE_EQ(reductionBarFraction(24), 1);
    EXPECT_DOUBLE_EQ(reductionBarFraction(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_DOUBLE_EQ(levelBarFraction(-0.5), 0);
}

}  // namespace
}  // namespace glimra::inspectors
