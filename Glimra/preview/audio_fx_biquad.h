#pragma once

namespace glimra::preview {

// One second-order section, normalised by a0. The defaults pass audio through unchanged.
struct AudioFXBiquadCoefficients {
    float b0 = 1;
    float b1 = 0;
    float b2 = 0;
    float a1 = 0;
    float a2 = 0;

    bool operator==(const AudioFXBiquadCoefficients&) const = default;
};

// The two state words of a transposed direct form II section; zero at start.
struct AudioFXBiquadState {
    float z1 = 0;
    float z2 = 0;
};

// One sample through one section: y = b0·u + z1, then the state moves on.
inline float processBiquad(const AudioFXBiquadCoefficients& c, AudioFXBiquadState& s, float u) {
    const float y = c.b0 * u + s.z1;
    s.z1 = c.b1 * u - c.a1 * y + s.z2;
    s.z2 = c.b2 * u - c.a2 * y;
    return y;
}

// Designs of the voice chain's four bands at sample rate fs (Hz), all single precision. Each gives
// the pass-through set where its band is neutral (a corner below 20 Hz, a gain under 0.0001 dB) or
// its a0 is too small to divide by. Frequencies are used as given: the caller keeps them in range.
AudioFXBiquadCoefficients designHighPass(float frequency, float fs);
// Shelves have a slope of 0.8.
AudioFXBiquadCoefficients designLowShelf(float frequency, float gainDB, float fs);
AudioFXBiquadCoefficients designPeaking(float frequency, float gainDB, float q, float fs);
AudioFXBiquadCoefficients designHighShelf(float frequency, float gainDB, float fs);

}  // namespace glimra::preview
