/*
 * Checks which project changes alter the three preview fingerprints: structural, audio and visual.
 * A table applies one change at a time to a copy of a fixed project and compares which of the
 * three move. Further tests cover equality: the insertion order of track overrides and the sign of
 * zero must not matter, while a value that is set must differ from one that is absent.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/preview_fingerprints.h"
#include "tests/editor/editor_fixture.h"

namespace glimra::editor {
namespace {

using model::TimelineProject;
using model::TrackType;
using testing::makeClip;
using testing::makeTrack;

// Puts at least one element into each list that the cases modify, so a case changes one field of
// an existing element and not the length of a list. A new case that indexes another list needs an
// element added here first.
TimelineProject fixtureProject() {
    TimelineProject project = TimelineProject::makeNew("Prints");
    model::TimelineClip clip = makeClip(0, 10);
    clip.remoteBackupSessionID = "backup";
    project.tracks = {makeTrack(TrackType::primary, {clip}), makeTrack(TrackType::screen, {makeClip(0, 10)})};
    model::EffectSegment effect;
    effect.effectType = model::EffectType::zoomPan;
    effect.zoomKeyframes.push_back({});
    project.effectSegments.push_back(effect);
    project.zoomKeyframes.push_back({});
    project.captionSegments.push_back({});
    project.textOverlays.push_back({});
    // Must hold a value, because the "start layout ratio" case writes through it and an empty
    // optional may not be dereferenced.
    project.transitionStartLayout = model::LayoutState{};
    project.layoutTransitions.push_back({});
    project.pipSegments.push_back({});
    return project;
}

struct Prints {
    int64_t structural, audio, visual;
};

Prints printsOf(const TimelineProject& project) {
    // The order must match the fields of Prints; all three have the same type, so a swap would
    // compile unnoticed.
    return {projectFingerprint(project), audioSignature(project), visualSignature(project)};
}

// Which fingerprints one change moves: structural, audio, visual.
TEST(PreviewFingerprintsTest, EachChangeMovesExactlyTheFingerprintsItShapes) {
    using Change = std::function<void(TimelineProject&)>;
    // The three flags say whether each fingerprint is expected to move. All false is a case in its
    // own right: caption text, overlay text and the backup session must leave all three prints as
    // they are.
    const struct Case {
        const char* name;
        Change change;
        bool structural, audio, visual;
    } cases[] = {
        {"caption text", [](TimelineProject& p) { p.captionSegments[0].text = "Hello"; }, false, false, false},
        {"text overlay", [](TimelineProject& p) { p.textOverlays[0].text = "Title"; }, false, false, false},
        {"backup session", [](TimelineProject& p) { p.tracks[0].clips[0].remoteBackupSessionID = "other"; }, false,
         false, false},
        {"clip moved", [](TimelineProject& p) { p.tracks[0].clips[0].startTime = 1; }, true, false, false},
        {"source length", [](TimelineProject& p) { p.tracks[0].clips[0].sourceDuration = 99; }, true, false, false},
        {"track muted", [](TimelineProject& p) { p.tracks[1].isMuted = true; }, false, true, false},
        {"voice chain on",
         [](TimelineProject& p) {
             // The settings are created before being switched on, since the flag lives inside
             // them. Only the audio print may react.
             p.audioFX = model::AudioFXSettings::makeDefault();
             p.audioFX->isEnabled = true;
         },
         false, true, false},
        {"crop alignment", [](TimelineProject& p) { p.layout.cropAlignment = model::VideoLayout::CropAlignment::left; },
         false, false, true},
        {"effect parameter", [](TimelineProject& p) { p.effectSegments[0].vignetteIntensity = 0.2f; }, false, false,
         true},
        {"effect zoom keyframe", [](TimelineProject& p) { p.effectSegments[0].zoomKeyframes[0].rect.size.width = 0.5; },
         false, false, true},
        {"project zoom keyframe", [](TimelineProject& p) { p.zoomKeyframes[0].time = 3; }, false, false, true},
        {"pip corner radius", [](TimelineProject& p) { p.pipConfig.cornerRadius = 3; }, false, false, true},
        {"pip custom centre", [](TimelineProject& p) { p.pipConfig.customX = 0.1; }, false, false, true},
        {"background shadow", [](TimelineProject& p) { p.background.shadowRadius = 3; }, false, false, true},
        {"background tint", [](TimelineProject& p) { p.background.frostedTintColor = "#000000"; }, false, false, true},
        {"start layout ratio", [](TimelineProject& p) { p.transitionStartLayout->stackRatio = 0.3; }, false, false,
         true},
        {"transition target ratio", [](TimelineProject& p) { p.layoutTransitions[0].toLayout.stackRatio = 0.3; }, false,
         false, true},
        {"pip segment fade", [](TimelineProject& p) { p.pipSegments[0].transitionIn = model::PiPTransition::fade; },
         false, false, true},
    };
    const TimelineProject base = fixtureProject();
    const Prints before = printsOf(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that the changes do not add up and each is judged alone.
        TimelineProject changed = base;
        c.change(changed);
        const Prints after = printsOf(changed);
        // Compares "has moved" with "should move", so the test fails both when an expected change
        // is missed and when an unrelated fingerprint moves.
        EXPECT_EQ(after.structural != before.structural, c.structural);
        EXPECT_EQ(after.audio != before.audio, c.audio);
        EXPECT_EQ(after.visual != before.visual, c.visual);
    }
}

TEST(PreviewFingerprintsTest, OverridesCountByKeyNotByInsertionOrder) {
    TimelineProject a = fixtureProject();
    a.audioFX = model::AudioFXSettings::makeDefault();
    // Copied before the overrides are added, so both projects start equal and differ only in the
    // order of insertion that follows.
    TimelineProject b = a;
    model::AudioFXTrackOverride loud;
    loud.outputGainDB = 6;
    model::AudioFXTrackOverride off;
    off.isEnabled = false;
    a.audioFX->trackOverrides.emplace("AAAA", loud);
    a.audioFX->trackOverrides.emplace("BBBB", off);
    b.audioFX->trackOverrides.emplace("BBBB", off);
    b.audioFX->trackOverrides.emplace("AAAA", loud);
    EXPECT_EQ(audioSignature(a), audioSignature(b));
    // Rules out that the two signatures above are equal merely because the signature never
    // changes.
    EXPECT_NE(audioSignature(a), audioSignature(fixtureProject()));

    // An override that sets a value differs from one that leaves it absent, even at the default.
    TimelineProject c = a;
    // The key exists already, so this changes the copied override and adds no second one. Its gain
    // of 6 stays, and the trim goes from absent to an explicit 0, which alone must change the
    // signature.
    c.audioFX->trackOverrides["AAAA"].inputTrimDB = 0.0f;
    EXPECT_NE(audioSignature(a), audioSignature(c));
}

TEST(PreviewFingerprintsTest, EqualProjectsGiveEqualPrintsAndMinusZeroIsZero) {
    const TimelineProject a = fixtureProject();
    TimelineProject b = a;
    EXPECT_EQ(projectFingerprint(a), projectFingerprint(b));
    // -0.0 compares equal to 0.0 but has a different bit pattern, so a fingerprint taken from the
    // raw bits would tell the two apart.
    b.tracks[1].clips[0].trimStart = -0.0;
    EXPECT_EQ(projectFingerprint(a), projectFingerprint(b));
}

}  // namespace
}  // namespace glimra::editor
