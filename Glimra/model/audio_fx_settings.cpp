/*
 * Applies presets to the voice-chain settings, works out the values for a single track and
 * converts settings and overrides to and from JSON. Constant tables of member pointers drive the
 * resolving and most of the JSON work, so one loop can treat many fields alike. The decoders store
 * numbers without limiting them; resolvedForTrack lays a track's override over the project's
 * values and only then clamps the result. The field compressionAmount has no resolved counterpart
 * and is handled apart: it supplies missing compressor values when a project is read, and in an
 * override it replaces the compressor mix.
 */
#include "Glimra/model/audio_fx_settings.h"

#include <algorithm>
#include <array>

#include "Glimra/model/model_json.h"

namespace glimra::model {
namespace {

// The float values that a track resolves, with their keys and ranges, in field order.
struct FloatField {
    // Used by toJson to name the project's value; overrides take their keys from kOverrideFloats.
    std::string_view key;
    // The three member pointers name the same setting in the project's values, the override and
    // the result. They have to agree, since the compiler accepts a pointer to any other float
    // field just as well.
    float AudioFXSettings::*settings;
    std::optional<float> AudioFXTrackOverride::*trackOverride;
    float AudioFXResolvedSettings::*resolved;
    // Both bounds are allowed values. `low` must not exceed `high`, or clamping would turn every
    // value into `low`.
    float low;
    float high;
};

// The size must equal the number of rows: with too few rows the rest would hold null member
// pointers, and the loops would go through them. A new setting also needs a row in
// kOverrideFloats, a place in PresetValues and lines in applyPreset and the decoder.
constexpr std::array<FloatField, 18> kResolvedFields{{
    {"inputTrimDB", &AudioFXSettings::inputTrimDB, &AudioFXTrackOverride::inputTrimDB,
     &AudioFXResolvedSettings::inputTrimDB, -18, 18},
    {"dryWetMix", &AudioFXSettings::dryWetMix, &AudioFXTrackOverride::dryWetMix, &AudioFXResolvedSettings::dryWetMix, 0,
     1},
    {"highPassHz", &AudioFXSettings::highPassHz, &AudioFXTrackOverride::highPassHz,
     &AudioFXResolvedSettings::highPassHz, 0, 250},
    {"lowGainDB", &AudioFXSettings::lowGainDB, &AudioFXTrackOverride::lowGainDB, &AudioFXResolvedSettings::lowGainDB,
     -18, 18},
    {"lowFrequencyHz", &AudioFXSettings::lowFrequencyHz, &AudioFXTrackOverride::lowFrequencyHz,
     &AudioFXResolvedSettings::lowFrequencyHz, 60, 400},
    {"midGainDB", &AudioFXSettings::midGainDB, &AudioFXTrackOverride::midGainDB, &AudioFXResolvedSettings::midGainDB,
     -18, 18},
    {"midFrequencyHz", &AudioFXSettings::midFrequencyHz, &AudioFXTrackOverride::midFrequencyHz,
     &AudioFXResolvedSettings::midFrequencyHz, 350, 5000},
    {"midQ", &AudioFXSettings::midQ, &AudioFXTrackOverride::midQ, &AudioFXResolvedSettings::midQ, 0.3f, 2.5f},
    {"highGainDB", &AudioFXSettings::highGainDB, &AudioFXTrackOverride::highGainDB,
     &AudioFXResolvedSettings::highGainDB, -18, 18},
    {"highFrequencyHz", &AudioFXSettings::highFrequencyHz, &AudioFXTrackOverride::highFrequencyHz,
     &AudioFXResolvedSettings::highFrequencyHz, 3000, 12000},
    {"compressorThresholdDB", &AudioFXSettings::compressorThresholdDB, &AudioFXTrackOverride::compressorThresholdDB,
     &AudioFXResolvedSettings::compressorThresholdDB, -60, 0},
    {"compressorRatio", &AudioFXSettings::compressorRatio, &AudioFXTrackOverride::compressorRatio,
     &AudioFXResolvedSettings::compressorRatio, 1, 20},
    {"compressorAttackMs", &AudioFXSettings::compressorAttackMs, &AudioFXTrackOverride::compressorAttackMs,
     &AudioFXResolvedSettings::compressorAttackMs, 0.3f, 120},
    {"compressorReleaseMs", &AudioFXSettings::compressorReleaseMs, &AudioFXTrackOverride::compressorReleaseMs,
     &AudioFXResolvedSettings::compressorReleaseMs, 10, 700},
    {"compressorKneeDB", &AudioFXSettings::compressorKneeDB, &AudioFXTrackOverride::compressorKneeDB,
     &AudioFXResolvedSettings::compressorKneeDB, 0, 24},
    {"compressorMix", &AudioFXSettings::compressorMix, &AudioFXTrackOverride::compressorMix,
     &AudioFXResolvedSettings::compressorMix, 0, 1},
    {"compressorMakeupDB", &AudioFXSettings::compressorMakeupDB, &AudioFXTrackOverride::compressorMakeupDB,
     &AudioFXResolvedSettings::compressorMakeupDB, -6, 18},
    {"outputGainDB", &AudioFXSettings::outputGainDB, &AudioFXTrackOverride::outputGainDB,
     &AudioFXResolvedSettings::outputGainDB, -12, 12},
}};

// The float fields of an override in their stored order ("compressionAmount" sits after the high band).
struct OverrideKey {
    // Serves both writing and reading, so an override's key cannot differ between the two
    // directions.
    std::string_view key;
    std::optional<float> AudioFXTrackOverride::*field;
};

// The 18 resolved fields plus compressionAmount, which an override may carry although it has no
// resolved field.
constexpr std::array<OverrideKey, 19> kOverrideFloats{{
    {"inputTrimDB", &AudioFXTrackOverride::inputTrimDB},
    {"dryWetMix", &AudioFXTrackOverride::dryWetMix},
    {"highPassHz", &AudioFXTrackOverride::highPassHz},
    {"lowGainDB", &AudioFXTrackOverride::lowGainDB},
    {"lowFrequencyHz", &AudioFXTrackOverride::lowFrequencyHz},
    {"midGainDB", &AudioFXTrackOverride::midGainDB},
    {"midFrequencyHz", &AudioFXTrackOverride::midFrequencyHz},
    {"midQ", &AudioFXTrackOverride::midQ},
    {"highGainDB", &AudioFXTrackOverride::highGainDB},
    {"highFrequencyHz", &AudioFXTrackOverride::highFrequencyHz},
    {"compressionAmount", &AudioFXTrackOverride::compressionAmount},
    {"compressorThresholdDB", &AudioFXTrackOverride::compressorThresholdDB},
    {"compressorRatio", &AudioFXTrackOverride::compressorRatio},
    {"compressorAttackMs", &AudioFXTrackOverride::compressorAttackMs},
    {"compressorReleaseMs", &AudioFXTrackOverride::compressorReleaseMs},
    {"compressorKneeDB", &AudioFXTrackOverride::compressorKneeDB},
    {"compressorMix", &AudioFXTrackOverride::compressorMix},
    {"compressorMakeupDB", &AudioFXTrackOverride::compressorMakeupDB},
    {"outputGainDB", &AudioFXTrackOverride::outputGainDB},
}};

// A preset's column: the 19 values from inputTrimDB to outputGainDB, compressionAmount included.
struct PresetValues {
    // The presets below are filled by position, so moving a member here would silently give their
    // numbers to other settings.
    float inputTrimDB, dryWetMix, highPassHz, lowGainDB, lowFrequencyHz, midGainDB, midFrequencyHz, midQ, highGainDB,
        highFrequencyHz, compressionAmount, compressorThresholdDB, compressorRatio, compressorAttackMs,
        compressorReleaseMs, compressorKneeDB, compressorMix, compressorMakeupDB, outputGainDB;
};

// In each preset the first row holds the ten values up to highFrequencyHz and the second starts
// with compressionAmount. That amount and compressorMix are equal in each preset, here 0.72.
constexpr PresetValues kPodcast{1.2f,  1.0f, 75,   2.0f, 140, 1.2f, 1900,  0.9f, 1.0f, 7800,
                                0.72f, -24,  3.6f, 5.0f, 170, 7,    0.72f, 1.2f, 1.0f};
// The only preset that lowers the low band (-1 dB) and mixes in some dry signal (0.95).
constexpr PresetValues kCrispVoice{0.8f,  0.95f, 90,   -1.0f, 120, 2.5f, 2600,  1.1f, 2.0f, 8600,
                                   0.55f, -20,   2.5f, 4.0f,  120, 5,    0.55f, 0.7f, 0.8f};
// The strongest compression of the three, with the lowest threshold (-27) and the highest ratio
// (4.6).
constexpr PresetValues kPunchy{1.4f,  1.0f, 65,   3.0f, 155, 0.6f, 1500,  0.8f, 1.5f, 7200,
                               0.82f, -27,  4.6f, 3.5f, 145, 8,    0.82f, 1.8f, 1.2f};

}  // namespace

void AudioFXSettings::applyPreset(AudioFXPreset value) {
    // Stored before the early return, so choosing custom changes the label and keeps the current
    // numbers.
    preset = value;
    // A preset without a branch here ends as null and is treated like custom, so a new enumerator
    // needs its own table and branch.
    const PresetValues* values = value == AudioFXPreset::podcast      ? &kPodcast
                                 : value == AudioFXPreset::crispVoice ? &kCrispVoice
                                 : value == AudioFXPreset::punchy     ? &kPunchy
                                                                      : nullptr;
    if (!values)
        return;
    const PresetValues& v = *values;
    // Copied member by member; a value added to PresetValues has no effect until it gets a line
    // here.
    inputTrimDB = v.inputTrimDB;
    dryWetMix = v.dryWetMix;
    highPassHz = v.highPassHz;
    lowGainDB = v.lowGainDB;
    lowFrequencyHz = v.lowFrequencyHz;
    midGainDB = v.midGainDB;
    midFrequencyHz = v.midFrequencyHz;
    midQ = v.midQ;
    highGainDB = v.highGainDB;
    highFrequencyHz = v.highFrequencyHz;
    compressionAmount = v.compressionAmount;
    compressorThresholdDB = v.compressorThresholdDB;
    compressorRatio = v.compressorRatio;
    compressorAttackMs = v.compressorAttackMs;
    compressorReleaseMs = v.compressorReleaseMs;
    compressorKneeDB = v.compressorKneeDB;
    compressorMix = v.compressorMix;
    compressorMakeupDB = v.compressorMakeupDB;
    outputGainDB = v.outputGainDB;
}

AudioFXResolvedSettings AudioFXSettings::resolvedForTrack(const std::optional<Uuid>& trackId) const {
    // Points into trackOverrides and stays null for a missing identifier or a track without an
    // override; the project's values then apply throughout.
    const AudioFXTrackOverride* found = nullptr;
    if (trackId && !trackOverrides.empty()) {
        const auto it = trackOverrides.find(trackId->string());
        if (it != trackOverrides.end())
            found = &it->second;
    }
    AudioFXResolvedSettings resolved;
    // Tests whether the override holds a flag, not whether the flag is true, so a stored false
    // turns the chain off for this track even when the project has it on.
    resolved.isEnabled = found && found->isEnabled ? *found->isEnabled : isEnabled;
    for (const FloatField& field : kResolvedFields) {
        // The project's value is the fallback; an override replaces it even with 0, because only
        // its presence is tested.
        float value = this->*field.settings;
        if (found && (found->*field.trackOverride))
            value = *(found->*field.trackOverride);
        resolved.*field.resolved = value;
    }
    // Runs after the loop so that the amount wins over the override's own compressorMix: with a
    // mix of 0.3 and an amount of 0.8 the result is 0.8. The project's compressionAmount plays no
    // part here.
    if (found && found->compressionAmount)
        resolved.compressorMix = *found->compressionAmount;
    // Clamping is a separate, last pass so that it also covers the mix just replaced: an amount of
    // 1.4 ends as 1, and a midQ of 0.1 becomes 0.3.
    for (const FloatField& field : kResolvedFields) {
        resolved.*field.resolved = clampAudioFXValue(resolved.*field.resolved, field.low, field.high);
    }
    return resolved;
}

// Absent fields are left out instead of being written with a default, which keeps "follows the
// project" distinct from a set value. An override without values becomes an empty object.
json::Json toJson(const AudioFXTrackOverride& trackOverride) {
    json::Json object = json::Json::object();
    if (trackOverride.isEnabled)
        object["isEnabled"] = *trackOverride.isEnabled;
    for (const OverrideKey& key : kOverrideFloats) {
        if (const auto& value = trackOverride.*key.field)
            object[std::string(key.key)] = floatJson(*value);
    }
    return object;
}

// Project values are written even when they equal the defaults. Leaving one out would change it on
// reading: the default threshold is -22, but a missing one with amount 0 is read as -10.
json::Json toJson(const AudioFXSettings& settings) {
    json::Json object = json::Json::object();
    object["isEnabled"] = settings.isEnabled;
    object["preset"] = json::enumValue(settings.preset);
    for (const FloatField& field : kResolvedFields) {
        object[std::string(field.key)] = floatJson(settings.*field.settings);
    }
    // Not part of kResolvedFields, so the loop above does not write it.
    object["compressionAmount"] = floatJson(settings.compressionAmount);
    json::Json overrides = json::Json::object();
    for (const auto& [key, trackOverride] : settings.trackOverrides)
        overrides[key] = toJson(trackOverride);
    object["trackOverrides"] = std::move(overrides);
    return object;
}

}  // namespace glimra::model

namespace glimra::json {

// Reads the keys that toJson writes for an override; a missing key leaves its field empty.
model::AudioFXTrackOverride JsonDecoder<model::AudioFXTrackOverride>::decode(const Json& value) {
    if (!value.is_object())
        detail::throwTypeMismatch(value, "an object");
    model::AudioFXTrackOverride result;
    result.isEnabled = optionalValue<bool>(value, "isEnabled");
    for (const model::OverrideKey& key : model::kOverrideFloats) {
        result.*key.field = optionalValue<float>(value, key.key);
    }
    return result;
}

}  // namespace glimra::json

namespace glimra::json {

// Every key may be missing; the compressor's missing values follow "compressionAmount".
model::AudioFXSettings JsonDecoder<model::AudioFXSettings>::decode(const Json& value) {
    if (!value.is_object())
        detail::throwTypeMismatch(value, "an object");
    model::AudioFXSettings result;
    // Read first because five compressor values below fall back to formulas based on it.
    const float c = valueOr<float>(value, "compressionAmount", 0);
    result.compressionAmount = c;
    result.isEnabled = valueOr<bool>(value, "isEnabled", false);
    // The preset is only recorded and applyPreset is not called, so the numbers stored beside it
    // are kept even if they were changed after the preset was chosen.
    result.preset = valueOr<model::AudioFXPreset>(value, "preset", model::AudioFXPreset::custom);
    // From here to highFrequencyHz the fallbacks repeat the member defaults in the header; change
    // both together.
    result.inputTrimDB = valueOr<float>(value, "inputTrimDB", 0);
    result.dryWetMix = valueOr<float>(value, "dryWetMix", 1);
    result.highPassHz = valueOr<float>(value, "highPassHz", 0);
    result.lowGainDB = valueOr<float>(value, "lowGainDB", 0);
    result.lowFrequencyHz = valueOr<float>(value, "lowFrequencyHz", 130);
    result.midGainDB = valueOr<float>(value, "midGainDB", 0);
    result.midFrequencyHz = valueOr<float>(value, "midFrequencyHz", 1800);
    result.midQ = valueOr<float>(value, "midQ", 0.9f);
    result.highGainDB = valueOr<float>(value, "highGainDB", 0);
    result.highFrequencyHz = valueOr<float>(value, "highFrequencyHz", 7600);
    // More compression means a lower threshold: amount 0 gives -10, 0.5 gives -19 and 1 gives -28.
    result.compressorThresholdDB = valueOr<float>(value, "compressorThresholdDB", -10 - 18 * c);
    // Amount 0 gives a ratio of 1, which is no compression; 0.5 gives 3.5 and 1 gives 6.
    result.compressorRatio = valueOr<float>(value, "compressorRatio", 1 + 5 * c);
    // Goes from 8 ms at amount 0 to 5 ms at 1. The amount is not limited here, and the floor of
    // 0.3 takes over once it exceeds about 2.57.
    result.compressorAttackMs = valueOr<float>(value, "compressorAttackMs", std::max(8 - 3 * c, 0.3f));
    // Goes from 180 ms at amount 0 down to 110 ms at 1, with 145 ms at 0.5.
    result.compressorReleaseMs = valueOr<float>(value, "compressorReleaseMs", 110 + 70 * (1 - c));
    result.compressorKneeDB = valueOr<float>(value, "compressorKneeDB", 6);
    result.compressorMix = valueOr<float>(value, "compressorMix", c);
    result.compressorMakeupDB = valueOr<float>(value, "compressorMakeupDB", 0);
    result.outputGainDB = valueOr<float>(value, "outputGainDB", 0);
    // Without this member the map stays empty and every track follows the project.
    if (const Json* overrides = optionalMember(value, "trackOverrides")) {
        try {
            // Checked inside the try block so that this error, too, gets "trackOverrides" added to
            // its path.
            if (!overrides->is_object())
                detail::throwTypeMismatch(*overrides, "an object");
            for (const auto& [key, item] : overrides->items()) {
                try {
                    // The key is stored exactly as written in the document, and resolvedForTrack
                    // later compares it with the identifier's text as it stands.
                    result.trackOverrides.emplace(key, decodeValue<model::AudioFXTrackOverride>(item));
                } catch (JsonError& e) {
                    // The path is built from the inside out: the track's key goes in front here,
                    // then "trackOverrides" in the outer handler. Catching by reference and
                    // rethrowing with a bare throw passes on the same, extended error.
                    e.prependKey(key);
                    throw;
                }
            }
        } catch (JsonError& e) {
            // Rethrown after the path is completed, so one bad override fails the whole settings
            // object instead of being skipped.
            e.prependKey("trackOverrides");
            throw;
        }
    }
    return result;
}

}  // namespace glimra::json
