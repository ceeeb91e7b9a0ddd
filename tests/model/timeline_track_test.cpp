/*
 * Checks the derived times, the JSON form and the read failures of timeline clips and tracks. The
 * first tests set time fields on clips and compare the resulting durations and end times, with
 * NaN, infinite and negative input among them. The JSON tests share one sample track: they encode
 * it, look at single keys, then remove or replace keys and expect a refusal at a given JSON
 * pointer. The last test shows that a non-finite number stops the encoding.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/model/model_json.h"
#include "Glimra/model/timeline_track.h"
#include "tests/model/json_cases.h"

namespace glimra::model {
namespace {

using testing::roundTrip;
using testing::withKey;
using testing::withoutKey;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TimelineClip clipOf(double source, double trimStart, double trimEnd) {
    TimelineClip clip;
    clip.sourceDuration = source;
    clip.trimStart = trimStart;
    clip.trimEnd = trimEnd;
    return clip;
}

TEST(TimelineClipTest, DurationIsThePlayedSourceLength) {
    // Source 10 trimmed by 2 and 3 leaves 5, while trims of 8 and 8 would leave -6 and give 0
    // instead. A negative or non-finite trim takes nothing off, so the last two cases with source
    // 10 keep the full 10. A source of 50000 is cut to 43200, and a NaN, negative or infinite
    // source gives 0.
    const struct {
        double source, trimStart, trimEnd, expected;
    } cases[] = {
        {10, 2, 3, 5},   {10, 8, 8, 0},        {10, 20, 0, 0}, {10, -1, 0, 10}, {10, kNaN, kInf, 10},
        {kNaN, 0, 0, 0}, {50000, 0, 0, 43200}, {-5, 0, 0, 0},  {kInf, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.source << " " << c.trimStart << " " << c.trimEnd);
        TimelineClip clip = clipOf(c.source, c.trimStart, c.trimEnd);
        clip.startTime = 100;  // the timeline span plays no part
        clip.endTime = 101;
        EXPECT_EQ(clip.duration(), c.expected);
    }
}

TEST(TimelineClipTest, EffectiveEndAndTrackDuration) {
    // An end before the start, or an infinite end, falls back to the start, so such a clip takes
    // up no time on the track.
    TimelineClip reversed;
    reversed.startTime = 7;
    reversed.endTime = 3;
    EXPECT_EQ(reversed.effectiveEndTime(), 7);
    TimelineClip endless;
    endless.startTime = 4;
    endless.endTime = kInf;
    EXPECT_EQ(endless.effectiveEndTime(), 4);

    TimelineTrack track;
    EXPECT_EQ(track.duration(), 0);
    TimelineClip a, b;
    a.endTime = 9;
    b.endTime = 5;
    // The latest end counts, not the last clip or the sum: ends of 9 and 5 give 9.
    track.clips = {a, b};
    EXPECT_EQ(track.duration(), 9);
}

TEST(TimelineClipTest, SeparateAudioComparesStandardizedPaths) {
    TimelineClip clip;
    clip.sourceURL = Url::fileUrl("/takes/a.mov");
    EXPECT_FALSE(clip.hasSeparateAudioSource());
    clip.audioSourceURL = Url::fileUrl("/takes/a.mov");
    EXPECT_FALSE(clip.hasSeparateAudioSource());
    // These two paths differ from the source as text but both reduce to /takes/a.mov, so they
    // still mean the same file.
    clip.audioSourceURL = Url::fileUrl("/takes/./a.mov");
    EXPECT_FALSE(clip.hasSeparateAudioSource());
    clip.audioSourceURL = Url::fileUrl("/takes/sub/../a.mov");
    EXPECT_FALSE(clip.hasSeparateAudioSource());
    clip.audioSourceURL = Url::fileUrl("/takes/mic.m4a");
    EXPECT_TRUE(clip.hasSeparateAudioSource());
}

// Pairs a clip that has no optional field set with one that has all four set, so one track covers
// both forms of the JSON.
TimelineTrack sampleTrack() {
    TimelineClip plain;
    plain.sourceURL = Url::fileUrl("/takes/My Take.mov");
    plain.startTime = 0;
    plain.endTime = 5;
    plain.sourceDuration = 6;
    plain.trimEnd = 1;
    TimelineClip full = plain;
    // The copy took over the id of plain, so it needs one of its own.
    full.id = Uuid::random();
    full.audioSourceURL = Url::fileUrl("/takes/mic.m4a");
    full.remoteBackupSessionID = "session-7";
    full.linkGroupId = Uuid::random();
    full.transitionIn = TransitionType::slideLeft;
    TimelineTrack track;
    track.type = TrackType::pip;
    track.clips = {plain, full};
    track.isMuted = true;
    track.volume = 0.3f;
    return track;
}

TEST(TimelineTrackTest, RoundTripsWithOptionalFieldsPresentAndAbsent) {
    const TimelineTrack track = sampleTrack();
    EXPECT_EQ(roundTrip(track), track);

    const json::Json encoded = toJson(track);
    EXPECT_EQ(encoded["type"], "PiP");
    // Widened to double, 0.3f is slightly more than 0.3 and would print with a long tail of
    // digits. The short text shows that the volume is not simply widened on writing.
    EXPECT_EQ(encoded["volume"].dump(), "0.3");
    EXPECT_EQ(encoded["clips"][0].size(), 7u) << "absent optional keys are left out";
    EXPECT_FALSE(encoded["clips"][0].contains("transitionIn"));
    // The four optional keys come on top of the seven that are written for the plain clip.
    EXPECT_EQ(encoded["clips"][1].size(), 11u);
    EXPECT_EQ(encoded["clips"][1]["transitionIn"], "Slide Left");
    EXPECT_EQ(encoded["clips"][0]["sourceURL"], "file:///takes/My%20Take.mov");
    EXPECT_EQ(encoded["id"], track.id.string());

    // For an optional key an explicit null reads like a missing key, and an unknown key is
    // ignored. Without a link group the clip does not count as linked.
    json::Json nulls = encoded["clips"][1];
    for (const char* key : {"audioSourceURL", "remoteBackupSessionID", "linkGroupId", "transitionIn"}) {
        nulls[key] = nullptr;
    }
    nulls["unknownKey"] = 1;
    const TimelineClip read = json::decodeValue<TimelineClip>(nulls);
    EXPECT_FALSE(read.audioSourceURL || read.remoteBackupSessionID || read.linkGroupId || read.transitionIn);
    EXPECT_FALSE(read.isLinked());
}

TEST(TimelineTrackTest, RefusesBrokenTracksAndClips) {
    const json::Json track = toJson(sampleTrack());
    const json::Json clip = track["clips"][1];
    // Each pair holds a broken document and the pointer at which decoding must fail. The number 1
    // does not pass for a boolean, and a fault inside a clip is reported through its index in the
    // array.
    testing::expectDecodeFailures<TimelineTrack>({
        {withoutKey(track, "volume"), "/volume"},
        {withKey(track, "type", "Camera"), "/type"},
        {withKey(track, "type", "primary"), "/type"},
        {withKey(track, "isMuted", 1), "/isMuted"},
        {withKey(track, "id", "not-an-id"), "/id"},
        {withKey(track, "clips", json::Json::array({json::Json::parse(withoutKey(clip, "trimEnd"))})),
         "/clips/0/trimEnd"},
    });
    // Null stands for absence in optional keys but fails in the required startTime. An empty
    // linkGroupId is a malformed id rather than a missing one, and a bare path without a scheme is
    // no URL.
    testing::expectDecodeFailures<TimelineClip>({
        {withKey(clip, "startTime", nullptr), "/startTime"},
        {withKey(clip, "transitionIn", "SlideLeft"), "/transitionIn"},
        {withKey(clip, "sourceURL", "/takes/a.mov"), "/sourceURL"},
        {withKey(clip, "audioSourceURL", 3), "/audioSourceURL"},
        {withKey(clip, "linkGroupId", ""), "/linkGroupId"},
    });
}

TEST(TimelineTrackTest, ANonFiniteTimeOrVolumeCannotBeWritten) {
    TimelineTrack track = sampleTrack();
    track.clips[0].endTime = kInf;
    // JSON has no number for infinity or NaN, so the failure has to come from encode; toJson still
    // builds its value.
    EXPECT_FALSE(json::encode(toJson(track)));
    // A fresh track removes the infinite end time, which would otherwise make the second check
    // pass by itself.
    track = sampleTrack();
    track.volume = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(json::encode(toJson(track)));
}

}  // namespace
}  // namespace glimra::model
