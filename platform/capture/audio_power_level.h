#pragma once

namespace glimra::capture {

// Sound levels over a short window, in dBFS (0 is full scale). Silence reads kSilenceLevel, a low
// finite level, so that a meter falls with it.
struct AudioPowerLevel {
    static constexpr float kSilenceLevel = -160.0f;
    float averagePowerLevel = kSilenceLevel;  // root mean square over all channels
    float peakHoldLevel = kSilenceLevel;      // the highest sample magnitude

    bool operator==(const AudioPowerLevel&) const = default;
};

// The levels of `frames` interleaved float sample frames.
AudioPowerLevel measurePowerLevel(const float* interleaved, int frames, int channels);

}  // namespace glimra::capture
