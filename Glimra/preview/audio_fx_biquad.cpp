/*
 * Computes second-order filter coefficients for a high-pass, two shelves and a peaking band. Each
 * design turns the frequency into a cosine and sine, builds six raw terms and has them divided by
 * a0; settings with nothing to do return default coefficients early.
 */
#include "Glimra/preview/audio_fx_biquad.h"

#include <cmath>

namespace glimra::preview {
namespace {

constexpr float kTwoPi = 6.283185f;
constexpr float kMinimumA0 = 0.000001f;
constexpr float kNeutralGainDB = 0.0001f;
constexpr float kShelfSlopeTerm = 0.25f;  // 1/S - 1 for a shelf slope S of 0.8

struct Angle {
    float c;
    float s;
};

// A frequency of a quarter of fs, such as 12000 at 48000, gives a cosine near 0 and a sine near 1.
Angle angleOf(float frequency, float fs) {
    const float w0 = kTwoPi * frequency / fs;
    return {std::cos(w0), std::sin(w0)};
}

AudioFXBiquadCoefficients normalised(float b0, float b1, float b2, float a0, float a1, float a2) {
    // The negated test also catches a NaN a0, as results from an fs of 0.
    if (!(std::fabs(a0) > kMinimumA0))
        return {};
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Half the gain in decibels as a factor, because the designs reach a² in full: 12 dB gives about
// 1.995, and its square is about 3.98.
float shelfAmplitude(float gainDB) {
    return std::pow(10.0f, gainDB / 40.0f);
}

// 2√A·α of a shelf.
float shelfK(float a, float s) {
    // a and 1/a give the same alpha, so a boost and a cut of equal size share it.
    const float alpha = s * 0.5f * std::sqrt((a + 1.0f / a) * kShelfSlopeTerm + 2.0f);
    return 2.0f * std::sqrt(a) * alpha;
}

}  // namespace

AudioFXBiquadCoefficients designHighPass(float frequency, float fs) {
    // A NaN frequency ends here too.
    if (!(frequency >= 20.0f))
        return {};
    const auto [c, s] = angleOf(frequency, fs);
    const float alpha = s / 1.4142f;
    // The three b terms add up to zero, so a constant input is removed entirely.
    return normalised((1.0f + c) * 0.5f, -(1.0f + c), (1.0f + c) * 0.5f, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}

// The gain is a² at zero frequency and falls to 1 at half of fs.
AudioFXBiquadCoefficients designLowShelf(float frequency, float gainDB, float fs) {
    if (!(std::fabs(gainDB) >= kNeutralGainDB))
        return {};
    const float a = shelfAmplitude(gainDB);
    const auto [c, s] = angleOf(frequency, fs);
    const float k = shelfK(a, s);
    return normalised(a * ((a + 1) - (a - 1) * c + k), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - k),
                      (a + 1) + (a - 1) * c + k, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - k);
}

AudioFXBiquadCoefficients designPeaking(float frequency, float gainDB, float q, float fs) {
    if (!(std::fabs(gainDB) >= kNeutralGainDB))
        return {};
    const float a = shelfAmplitude(gainDB);
    const auto [c, s] = angleOf(frequency, fs);
    // q must be above zero, since alpha divides by it; a larger q narrows the band.
    const float alpha = s / (2.0f * q);
    return normalised(1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a);
}

// The low shelf mirrored by flipping the sign of the cosine terms: gain 1 at zero frequency, a² at
// half of fs.
AudioFXBiquadCoefficients designHighShelf(float frequency, float gainDB, float fs) {
    if (!(std::fabs(gainDB) >= kNeutralGainDB))
        return {};
    const float a = shelfAmplitude(gainDB);
    const auto [c, s] = angleOf(frequency, fs);
    const float k = shelfK(a, s);
    return normalised(a * ((a + 1) + (a - 1) * c + k), -2 * a * ((a - 1) + (a + 1) * c),
                      a * ((a + 1) + (a - 1) * c - k), (a + 1) - (a - 1) * c + k, 2 * ((a - 1) - (a + 1) * c),
                      (a + 1) - (a - 1) * c - k);
}

}  // namespace glimra::preview
