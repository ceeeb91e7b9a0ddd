#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/foundation/enum_strings.h"
#include "platform/foundation/json.h"
#include "platform/foundation/uuid.h"

// The project's voice-chain settings, their per-track overrides and the values a track's chain is
// built from. Plain values, safe to use from any thread.
namespace glimra::model {

// Lowers a value to `high`, then raises it to `low`: a value that is not a number ends at `high`.
inline float clampAudioFXValue(float value, float low, float high) {
    if (!(value <= high))
        value = high;
    return value < low ? low : value;
}

enum class AudioFXPreset { custom, podcast, crispVoice, punchy };

// Per-track values that replace the project's; an absent field follows the project. Overrides only
// arrive with a loaded project and are written back unchanged.
struct AudioFXTrackOverride {
    std::optional<bool> isEnabled;
    std::optional<float> inputTrimDB;
    std::optional<float> dryWetMix;
    std::optional<float> highPassHz;
    std::optional<float> lowGainDB;
    std::optional<float> lowFrequencyHz;
    std::optional<float> midGainDB;
    std::optional<float> midFrequencyHz;
    std::optional<float> midQ;
    std::optional<float> highGainDB;
    std::optional<float> highFrequencyHz;
    std::optional<float> compressionAmount;
    std::optional<float> compressorThresholdDB;
    std::optional<float> compressorRatio;
    std::optional<float> compressorAttackMs;
    std::optional<float> compressorReleaseMs;
    std::optional<float> compressorKneeDB;
    std::optional<float> compressorMix;
    std::optional<float> compressorMakeupDB;
    std::optional<float> outputGainDB;

    bool operator==(const AudioFXTrackOverride&) const = default;
};

// What one track's voice chain is built from: the project's values with the track's override
// applied, every value clamped into its safe range.
struct AudioFXResolvedSettings {
    bool isEnabled = false;
    float inputTrimDB = 0;
    float dryWetMix = 1;
    float highPassHz = 0;
    float lowGainDB = 0;
    float lowFrequencyHz = 130;
    float midGainDB = 0;
    float midFrequencyHz = 1800;
    float midQ = 0.9f;
    float highGainDB = 0;
    float highFrequencyHz = 7600;
    float compressorThresholdDB = -22;
    float compressorRatio = 3;
    float compressorAttackMs = 6;
    float compressorReleaseMs = 160;
    float compressorKneeDB = 6;
    float compressorMix = 0.6f;
    float compressorMakeupDB = 0;
    float outputGainDB = 0;

    bool operator==(const AudioFXResolvedSettings&) const = default;
};

// The project's voice chain: input trim, high-pass, three-band equaliser, compressor, dry/wet blend
// and output gain. The member defaults are those of makeDefault().
struct AudioFXSettings {
    bool isEnabled = false;
    AudioFXPreset preset = AudioFXPreset::custom;
    float inputTrimDB = 0;
    float dryWetMix = 1;
    float highPassHz = 0;
    float lowGainDB = 0;
    float lowFrequencyHz = 130;
    float midGainDB = 0;
    float midFrequencyHz = 1800;
    float midQ = 0.9f;
    float highGainDB = 0;
    float highFrequencyHz = 7600;
    float compressionAmount = 0;
    float compressorThresholdDB = -22;
    float compressorRatio = 3;
    float compressorAttackMs = 6;
    float compressorReleaseMs = 160;
    float compressorKneeDB = 6;
    float compressorMix = 0.6f;
    float compressorMakeupDB = 0;
    float outputGainDB = 0;
    // Keyed by the track identifier's upper-case text; a key in any other spelling is never found.
    std::map<std::string, AudioFXTrackOverride> trackOverrides;

    // The settings a project without voice-chain settings uses (the chain is off).
    static AudioFXSettings makeDefault() { return {}; }

    // Sets `preset`; any preset but custom also writes its values (isEnabled and the overrides stay).
    void applyPreset(AudioFXPreset value);

    // The values for one track: its override (looked up by the identifier's upper-case text) where it
    // gives a value, then every value clamped into range; a value that is not a number ends at the
    // upper bound. Without an identifier the project's values are used.
    AudioFXResolvedSettings resolvedForTrack(const std::optional<Uuid>& trackId) const;

    bool operator==(const AudioFXSettings&) const = default;
};

// JSON form: every key written in field order. Reading fills every missing key (the compressor's
// from "compressionAmount"); a value of the wrong kind or an unknown preset fails the whole document.
json::Json toJson(const AudioFXSettings& settings);
json::Json toJson(const AudioFXTrackOverride& trackOverride);

}  // namespace glimra::model

template <>
struct glimra::EnumStrings<glimra::model::AudioFXPreset> {
    static constexpr std::pair<glimra::model::AudioFXPreset, std::string_view> kTable[] = {
        {glimra::model::AudioFXPreset::custom, "Custom"},
        {glimra::model::AudioFXPreset::podcast, "Podcast"},
        {glimra::model::AudioFXPreset::crispVoice, "Crisp Voice"},
        {glimra::model::AudioFXPreset::punchy, "Punchy"},
    };
};

template <>
struct glimra::json::JsonDecoder<glimra::model::AudioFXTrackOverride> {
    static glimra::model::AudioFXTrackOverride decode(const Json& value);
};

template <>
struct glimra::json::JsonDecoder<glimra::model::AudioFXSettings> {
    static glimra::model::AudioFXSettings decode(const Json& value);
};
