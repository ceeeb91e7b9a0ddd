/*
 * Describes the rack's knobs in one table and links each to its field in the audio settings. A
 * knob's value serves as the key throughout: rackKnobSpec uses it as an index into the table, and
 * field uses it to pick the setting that knobValue reads and writeKnobValue writes. The three
 * groups list the knobs of each section, and each knob belongs to exactly one of them. Apart from
 * constant tables nothing is stored here; the settings belong to the caller.
 */
#include "Glimra/inspectors/core/rack_knobs.h"

#include <array>

#include "Glimra/inspectors/core/value_texts.h"

namespace glimra::inspectors {
namespace {

using model::AudioFXSettings;

constexpr KnobValueText kDecibels{1, " dB"};
// With a formatter set, KnobValueText ignores the decimals and the suffix, so the 0 and the empty
// suffix here have no effect on the text.
constexpr KnobValueText kHertz{0, {}, hertzValueText};
constexpr KnobValueText kPercent{0, {}, percentValueText};

// The rows must stand in the order of the RackKnob values, counted from 0 without gaps, because
// rackKnobSpec finds a row by position and does not compare its knob. Mid Q is the seventh row, so
// its value has to be 6. A knob added or moved in the enumeration needs the same change here.
constexpr std::array kSpecs = {
    RackKnobSpec{RackKnob::inputTrim, "Input Trim", -12, 12, kDecibels},
    RackKnobSpec{RackKnob::highPass, "High-Pass", 0, 180, KnobValueText{0, {}, highPassValueText}},
    RackKnobSpec{RackKnob::lowGain, "Low Gain", -12, 12, kDecibels},
    RackKnobSpec{RackKnob::lowFrequency, "Low Freq", 70, 260, kHertz},
    RackKnobSpec{RackKnob::midGain, "Mid Gain", -12, 12, kDecibels},
    RackKnobSpec{RackKnob::midFrequency, "Mid Freq", 600, 4200, kHertz},
    RackKnobSpec{RackKnob::midQ, "Mid Q", 0.4, 2.2, KnobValueText{2, {}}},
    RackKnobSpec{RackKnob::highGain, "High Gain", -12, 12, kDecibels},
    RackKnobSpec{RackKnob::highFrequency, "High Freq", 4500, 11000, kHertz},
    RackKnobSpec{RackKnob::compressorThreshold, "Threshold", -50, 0, kDecibels},
    RackKnobSpec{RackKnob::compressorRatio, "Ratio", 1, 12, KnobValueText{2, ":1"}},
    RackKnobSpec{RackKnob::compressorAttack, "Attack", 0.3, 60, KnobValueText{1, " ms"}},
    RackKnobSpec{RackKnob::compressorRelease, "Release", 30, 500, KnobValueText{0, " ms"}},
    RackKnobSpec{RackKnob::compressorKnee, "Knee", 0, 18, kDecibels},
    RackKnobSpec{RackKnob::compressorMix, "Comp Mix", 0, 1, kPercent},
    RackKnobSpec{RackKnob::compressorMakeup, "Makeup", -3, 12, kDecibels},
    RackKnobSpec{RackKnob::chainBlend, "Chain Blend", 0, 1, kPercent},
    RackKnobSpec{RackKnob::outputGain, "Output Gain", -8, 10, kDecibels},
};

constexpr std::array kInputEQ = {RackKnob::inputTrim,    RackKnob::highPass, RackKnob::lowGain,
                                 RackKnob::lowFrequency, RackKnob::midGain,  RackKnob::midFrequency,
                                 RackKnob::midQ,         RackKnob::highGain, RackKnob::highFrequency};
constexpr std::array kCompressor = {
    RackKnob::compressorThreshold, RackKnob::compressorRatio, RackKnob::compressorAttack, RackKnob::compressorRelease,
    RackKnob::compressorKnee,      RackKnob::compressorMix,   RackKnob::compressorMakeup};
constexpr std::array kMaster = {RackKnob::chainBlend, RackKnob::outputGain};

// The knob's field of a settings value, const or not.
template <typename Settings>
auto& field(Settings& s, RackKnob knob) {
    // One template serves both the const read and the write. The return type is deduced from all
    // the returns together, so the fields named here must share one type; a field of another type
    // would not compile.
    switch (knob) {
        case RackKnob::inputTrim:
            return s.inputTrimDB;
        case RackKnob::highPass:
            return s.highPassHz;
        case RackKnob::lowGain:
            return s.lowGainDB;
        case RackKnob::lowFrequency:
            return s.lowFrequencyHz;
        case RackKnob::midGain:
            return s.midGainDB;
        case RackKnob::midFrequency:
            return s.midFrequencyHz;
        case RackKnob::midQ:
            return s.midQ;
        case RackKnob::highGain:
            return s.highGainDB;
        case RackKnob::highFrequency:
            return s.highFrequencyHz;
        case RackKnob::compressorThreshold:
            return s.compressorThresholdDB;
        case RackKnob::compressorRatio:
            return s.compressorRatio;
        case RackKnob::compressorAttack:
            return s.compressorAttackMs;
        case RackKnob::compressorRelease:
            return s.compressorReleaseMs;
        case RackKnob::compressorKnee:
            return s.compressorKneeDB;
        case RackKnob::compressorMix:
            return s.compressorMix;
        case RackKnob::compressorMakeup:
            return s.compressorMakeupDB;
        case RackKnob::chainBlend:
            return s.dryWetMix;
        case RackKnob::outputGain:
            return s.outputGainDB;
    }
    return s.inputTrimDB;  // not reached: every knob is listed above
}

}  // namespace

std::string KnobValueText::operator()(double value) const {
    // The formatter takes precedence and receives the value alone; without one, the decimals and
    // suffix shape the text.
    return formatter ? formatter(value) : fixedValueText(value, decimals, suffix);
}

const RackKnobSpec& rackKnobSpec(RackKnob knob) {
    return kSpecs[static_cast<size_t>(knob)];
}

std::span<const RackKnob> inputEQKnobs() {
    // The span points into a constant with static storage, so it stays valid after the call, as do
    // those of the other two groups.
    return kInputEQ;
}

std::span<const RackKnob> compressorKnobs() {
    return kCompressor;
}

std::span<const RackKnob> masterKnobs() {
    return kMaster;
}

double knobValue(const model::AudioFXSettings& settings, RackKnob knob) {
    return field(settings, knob);
}

void writeKnobValue(model::AudioFXSettings& settings, RackKnob knob, double value) {
    // Rounding to float means a value read back may differ slightly from the one given: 0.3
    // returns as about 0.30000001. The knob's range is not applied here.
    const float narrowed = static_cast<float>(value);
    field(settings, knob) = narrowed;
    // The compressor mix is held in two fields, and writing both keeps them equal. Code that sets
    // compressorMix by another route has to do the same.
    if (knob == RackKnob::compressorMix)
        settings.compressionAmount = narrowed;
}

}  // namespace glimra::inspectors
