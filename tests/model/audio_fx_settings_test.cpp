/*
 * Checks how audio effect settings are built from defaults, presets and JSON, and how they turn
 * into the values used for one track. Settings hold raw numbers plus a map of partial overrides
 * keyed by track id text. Resolving starts from the shared values, lays the matching override on
 * top and then clamps. Decoding and presets therefore leave out-of-range numbers alone, and the
 * limits are tested on resolved values only. The cases share nothing but the two track ids and the
 * decoding helper.
 */
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/model/audio_fx_settings.h"
#include "tests/model/json_cases.h"

namespace glimra::model {
namespace {

// The id is written in upper case on purpose: its text serves as the map key, and a later case
// shows that a lower-case key does not match. The parse result is dereferenced unchecked, so the
// literal has to be a valid id.
const Uuid kTrack = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
const Uuid kOtherTrack = *Uuid::parse("00000000-0000-4000-8000-000000000001");

// A decoding failure is recorded with its message but does not stop the test. The caller then gets
// default settings, so the comparisons that follow may fail as well; the first message is the one
// to read.
AudioFXSettings decoded(const std::string& text) {
    auto result = json::decodeDocument(text, json::decodeValue<AudioFXSettings>);
    EXPECT_TRUE(result) << result.error().message;
    return result ? *result : AudioFXSettings{};
}

// Having no override for the track and having no track at all must give the same result. These
// defaults are not what an empty JSON object decodes to: here the threshold is -22 and the ratio
// 3, while "{}" gives -10 and 1.
TEST(AudioFXSettingsTest, DefaultsResolveToAChainThatIsOff) {
    const AudioFXResolvedSettings expected{false, 0,   1, 0, 0,   130, 0,    1800, 0.9f, 0,
                                           7600,  -22, 3, 6, 160, 6,   0.6f, 0,    0};
    EXPECT_EQ(AudioFXSettings::makeDefault().resolvedForTrack(kTrack), expected);
    EXPECT_EQ(AudioFXSettings::makeDefault().resolvedForTrack(std::nullopt), expected);
}

TEST(AudioFXSettingsTest, MissingKeysAreFilledAndTheCompressorFollowsTheAmount) {
    struct Case {
        const char* json;
        float threshold, ratio, attack, release, mix;
    };
    // The expected numbers follow straight lines in the amount a: threshold -10 - 18a, ratio 1 +
    // 5a, attack 8 - 3a, release 180 - 70a, and the mix is a itself. For a = 0.5 that is -19, 3.5,
    // 6.5, 145 and 0.5. For a = 3 the attack would be -1, yet 0.3 is expected, while the release
    // stays at -30. The last row shows that a key that is present beats the derived value and that
    // null counts as missing.
    const Case cases[] = {
        {"{}", -10, 1, 8, 180, 0},
        {R"({"compressionAmount": 0.5})", -19, 3.5f, 6.5f, 145, 0.5f},
        {R"({"compressionAmount": 3})", -64, 16, 0.3f, -30, 3},
        {R"({"compressionAmount": 0.5, "compressorRatio": 2, "compressorMix": null})", -19, 2, 6.5f, 145, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const AudioFXSettings s = decoded(c.json);
        // These values come out of float arithmetic, so they are compared with a small tolerance;
        // the fixed defaults below are compared exactly.
        EXPECT_FLOAT_EQ(s.compressorThresholdDB, c.threshold);
        EXPECT_FLOAT_EQ(s.compressorRatio, c.ratio);
        EXPECT_FLOAT_EQ(s.compressorAttackMs, c.attack);
        EXPECT_FLOAT_EQ(s.compressorReleaseMs, c.release);
        EXPECT_FLOAT_EQ(s.compressorMix, c.mix);
        EXPECT_FALSE(s.isEnabled);
        EXPECT_EQ(s.preset, AudioFXPreset::custom);
        EXPECT_EQ(s.dryWetMix, 1);
        EXPECT_EQ(s.midQ, 0.9f);
        EXPECT_EQ(s.compressorKneeDB, 6);
        EXPECT_TRUE(s.trackOverrides.empty());
    }
    // Nothing is clamped on reading; the resolution lifts the release to its floor.
    EXPECT_EQ(decoded(R"({"compressionAmount": 3})").resolvedForTrack(std::nullopt).compressorReleaseMs, 10);
}

TEST(AudioFXSettingsTest, RoundTripsWithAndWithoutOverrides) {
    AudioFXSettings settings;
    settings.applyPreset(AudioFXPreset::crispVoice);
    settings.isEnabled = true;
    EXPECT_EQ(testing::roundTrip(settings), settings);

    AudioFXTrackOverride partial;
    partial.isEnabled = false;
    partial.compressionAmount = 0.3f;
    // One override sets two fields and the other sets none. The empty one must survive the round
    // trip as an entry of its own, or the two settings would no longer be equal.
    settings.trackOverrides[kTrack.string()] = partial;
    settings.trackOverrides[kOtherTrack.string()] = AudioFXTrackOverride{};
    EXPECT_EQ(testing::roundTrip(settings), settings);

    const json::Json encoded = toJson(settings);
    EXPECT_EQ(encoded.size(), 22u) << "every key is written";
    EXPECT_EQ(encoded["preset"], "Crisp Voice");
    const json::Json written = encoded["trackOverrides"][kTrack.string()];
    EXPECT_EQ(written.size(), 2u) << "absent override fields are left out";
    EXPECT_EQ(written["isEnabled"], false);
    // Widening 0.3f to double before printing would give 0.30000001192092896, so the text is
    // compared rather than the number. A failed encode becomes an empty string and fails the
    // comparison too.
    EXPECT_EQ(json::encode(written["compressionAmount"]).valueOr(""), "0.3") << "the float's shortest decimal";
    EXPECT_EQ(json::encode(encoded["trackOverrides"][kOtherTrack.string()]).valueOr(""), "{}");
    EXPECT_EQ(json::encode(encoded["dryWetMix"]).valueOr(""), "0.95");

    // JSON has no way to write NaN, so the encode step must report an error instead of producing a
    // document.
    settings.midQ = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(json::encode(toJson(settings)));
}

TEST(AudioFXSettingsTest, WrongKindsAndUnknownPresetsFailTheDocument) {
    // Each row pairs a document with the path that the error must name, down to the field inside
    // an override. Preset names are matched exactly, including case and the space, and 1e300 is a
    // valid JSON number that does not fit in a float.
    testing::expectDecodeFailures<AudioFXSettings>({
        {R"({"isEnabled": 1})", "/isEnabled"},
        {R"({"preset": "crispVoice"})", "/preset"},
        {R"({"preset": "crisp voice"})", "/preset"},
        {R"({"midQ": "0.9"})", "/midQ"},
        {R"({"outputGainDB": 1e300})", "/outputGainDB"},
        {R"({"trackOverrides": []})", "/trackOverrides"},
        {R"({"trackOverrides": {"3F2504E0-4F89-41D3-9A0C-0305E82C3301": {"midQ": true}}})",
         "/trackOverrides/3F2504E0-4F89-41D3-9A0C-0305E82C3301/midQ"},
        {R"({"trackOverrides": {"A": 3}})", "/trackOverrides/A"},
    });
}

TEST(AudioFXSettingsTest, PresetsWriteTheirColumnAndCustomChangesNothing) {
    AudioFXSettings settings;
    settings.isEnabled = true;
    // Both the switch and this override are set before the preset is applied, so the checks below
    // can show that a preset leaves them alone.
    settings.trackOverrides[kTrack.string()].midQ = 2;
    settings.applyPreset(AudioFXPreset::punchy);
    EXPECT_EQ(settings.preset, AudioFXPreset::punchy);
    EXPECT_EQ(settings.inputTrimDB, 1.4f);
    EXPECT_EQ(settings.highPassHz, 65);
    EXPECT_EQ(settings.compressionAmount, 0.82f);
    EXPECT_EQ(settings.compressorRatio, 4.6f);
    EXPECT_EQ(settings.outputGainDB, 1.2f);
    EXPECT_TRUE(settings.isEnabled);
    EXPECT_EQ(settings.trackOverrides.size(), 1u);

    settings.applyPreset(AudioFXPreset::podcast);
    EXPECT_EQ(settings.midFrequencyHz, 1900);
    EXPECT_EQ(settings.compressorThresholdDB, -24);

    AudioFXSettings custom = settings;
    custom.applyPreset(AudioFXPreset::custom);
    // The label is put back before comparing, so the comparison covers every field except the
    // preset name.
    custom.preset = AudioFXPreset::podcast;
    EXPECT_EQ(custom, settings);
}

TEST(AudioFXSettingsTest, TrackOverridesReplaceWhatTheySetAndEveryValueIsClamped) {
    AudioFXSettings settings;
    settings.isEnabled = false;
    settings.compressorMix = 0.6f;
    // This reference points into the map, so the reset further down changes the settings
    // themselves and the next resolution sees it.
    AudioFXTrackOverride& track = settings.trackOverrides[kTrack.string()];
    track.isEnabled = true;
    track.compressionAmount = 0.4f;
    track.compressorMix = 0.9f;
    track.midGainDB = 4;

    const AudioFXResolvedSettings resolved = settings.resolvedForTrack(kTrack);
    EXPECT_TRUE(resolved.isEnabled);
    EXPECT_EQ(resolved.compressorMix, 0.4f) << "the override's amount wins over its mix";
    EXPECT_EQ(resolved.midGainDB, 4);
    EXPECT_EQ(resolved.midFrequencyHz, 1800);
    // A track without an entry falls back to the shared switch, which is off, even though another
    // track has turned it on.
    EXPECT_FALSE(settings.resolvedForTrack(kOtherTrack).isEnabled);
    EXPECT_FALSE(settings.resolvedForTrack(std::nullopt).isEnabled);
    track.compressionAmount.reset();
    EXPECT_EQ(settings.resolvedForTrack(kTrack).compressorMix, 0.9f);

    AudioFXSettings lowerCase;
    lowerCase.trackOverrides["3f2504e0-4f89-41d3-9a0c-0305e82c3301"].isEnabled = true;
    EXPECT_FALSE(lowerCase.resolvedForTrack(kTrack).isEnabled) << "keys are the upper-case text";

    struct Case {
        const char* name;
        std::function<void(AudioFXSettings&)> edit;
        std::function<float(const AudioFXResolvedSettings&)> read;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row pushes one field out of range on fresh defaults and reads that same field back. NaN
    // needs rows of its own because it compares false with everything and can slip through a
    // clamp; here it must come out as 18, both from the shared settings and from an override.
    const Case cases[] = {
        {"high-pass 400", [](auto& s) { s.highPassHz = 400; }, [](auto& r) { return r.highPassHz; }, 250},
        {"low frequency 20", [](auto& s) { s.lowFrequencyHz = 20; }, [](auto& r) { return r.lowFrequencyHz; }, 60},
        {"mid Q 5", [](auto& s) { s.midQ = 5; }, [](auto& r) { return r.midQ; }, 2.5f},
        {"ratio 0.5", [](auto& s) { s.compressorRatio = 0.5f; }, [](auto& r) { return r.compressorRatio; }, 1},
        {"output -30", [](auto& s) { s.outputGainDB = -30; }, [](auto& r) { return r.outputGainDB; }, -12},
        {"attack 0.1", [](auto& s) { s.compressorAttackMs = 0.1f; }, [](auto& r) { return r.compressorAttackMs; },
         0.3f},
        {"trim NaN", [&](auto& s) { s.inputTrimDB = nan; }, [](auto& r) { return r.inputTrimDB; }, 18},
        {"override makeup NaN", [&](auto& s) { s.trackOverrides[kTrack.string()].compressorMakeupDB = nan; },
         [](auto& r) { return r.compressorMakeupDB; }, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFXSettings edited;
        c.edit(edited);
        EXPECT_EQ(c.read(edited.resolvedForTrack(kTrack)), c.expected);
    }
}

}  // namespace
}  // namespace glimra::model
