#pragma once

#include <span>
#include <string>
#include <string_view>

#include "Glimra/model/audio_fx_settings.h"

// The knobs of the audio rack: which settings field each edits, its range and its value text.
//
// Thread: any (constant tables and pure functions).
namespace glimra::inspectors {

enum class RackKnob {
    // Input + EQ
    inputTrim,
    highPass,
    lowGain,
    lowFrequency,
    midGain,
    midFrequency,
    midQ,
    highGain,
    highFrequency,
    // Compressor
    compressorThreshold,
    compressorRatio,
    compressorAttack,
    compressorRelease,
    compressorKnee,
    compressorMix,
    compressorMakeup,
    // Master
    chainBlend,
    outputGain,
};

// A knob's value text: a fixed-point number and a unit, or a formatting function.
struct KnobValueText {
    int decimals = 1;
    std::string_view suffix;
    std::string (*formatter)(double) = nullptr;  // when set, decimals and suffix are unused

    std::string operator()(double value) const;
};

struct RackKnobSpec {
    RackKnob knob;
    std::string_view label;
    double lower;
    double upper;
    KnobValueText valueText;
};

const RackKnobSpec& rackKnobSpec(RackKnob knob);
// The knobs of each card in grid order (row by row).
std::span<const RackKnob> inputEQKnobs();     // nine, three columns
std::span<const RackKnob> compressorKnobs();  // seven, four columns
std::span<const RackKnob> masterKnobs();      // two, two columns

// The field a knob shows, widened to a double ("Comp Mix" reads compressorMix).
double knobValue(const model::AudioFXSettings& settings, RackKnob knob);
// Writes the value narrowed to a float, unclamped, into the knob's field ("Comp Mix" also into
// compressionAmount). Leaves the preset alone.
void writeKnobValue(model::AudioFXSettings& settings, RackKnob knob, double value);

}  // namespace glimra::inspectors
