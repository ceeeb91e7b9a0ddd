/*
 * Measures a block of float samples in one pass, taking all channels together, and gives its root
 * mean square and its peak in decibels.
 */
#include "platform/capture/audio_power_level.h"

#include <algorithm>
#include <cmath>

namespace glimra::capture {
namespace {

float decibels(double amplitude) {
    // Written as a negation so that NaN reads as silence too, as zero does. An amplitude of 0.5
    // gives about -6 dB.
    if (!(amplitude > 0))
        return AudioPowerLevel::kSilenceLevel;
    return std::max(float(20.0 * std::log10(amplitude)), AudioPowerLevel::kSilenceLevel);
}

}  // namespace

AudioPowerLevel measurePowerLevel(const float* interleaved, int frames, int channels) {
    const int count = std::max(frames, 0) * std::max(channels, 0);
    if (count == 0)
        return {};
    double sumOfSquares = 0;
    float peak = 0;
    for (int i = 0; i < count; ++i) {
        const float value = interleaved[i];
        sumOfSquares += double(value) * value;
        peak = std::max(peak, std::fabs(value));
    }
    return {decibels(std::sqrt(sumOfSquares / count)), decibels(peak)};
}

}  // namespace glimra::capture
