/*
 * Builds preview compositions from small timeline projects and checks the resulting tracks,
 * segments, mix inputs and errors. Real two-second movies are encoded once and shared, and small
 * helpers turn them into clips and tracks. The fixture starts a build, moves a hand-driven clock
 * until it has answered, and hands back the outcome; its loader notes which files were opened and
 * can run a hook in the middle of a build. The handle a build returns must be kept until the
 * answer arrives, because dropping it cancels the work. The last test repeats this with real
 * threads and a running main loop.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/preview/audio_fx_tap.h"
#include "Glimra/preview/preview_media_composition.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/dispatch/run_loop_main_executor.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_environment.h"

namespace glimra::preview {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using composition::CompositionTrack;
using composition::MediaType;
using model::TimelineClip;
using model::TimelineTrack;
using model::TrackType;

// Two-second movies made once: picture and tone, picture only, tone only, and an upright phone shot.
struct Clips {
    fs::path withSound;
    fs::path silent;
    fs::path tone;
    fs::path rotated;
};

const Clips& clips() {
    // The function-local static is initialised on the first call, so later callers in the process
    // share the same files. One spec is changed step by step, and a movie inherits what the steps
    // before it left: the turned clip is written after audio was switched off, so it has no sound.
    static const Clips made = [] {
        const fs::path folder = testing::makeTempFolder("media-composition");
        Clips c{folder / "with-sound.mov", folder / "silent.mp4", folder / "tone.m4a", folder / "rotated.mov"};
        testing::TestClipSpec spec;
        spec.seconds = 2;
        EXPECT_EQ(testing::writeTestClip(c.withSound, spec), "");
        spec.audio = false;
        EXPECT_EQ(testing::writeTestClip(c.silent, spec), "");
        spec.rotationDegrees = 90;
        EXPECT_EQ(testing::writeTestClip(c.rotated, spec), "");
        // The turn and the sound are set back before the picture is switched off; otherwise the
        // tone file would inherit audio = false and hold neither stream.
        spec.rotationDegrees = 0;
        spec.audio = true;
        spec.video = false;
        EXPECT_EQ(testing::writeTestClip(c.tone, spec), "");
        return c;
    }();
    return made;
}

// A clip playing `file` from `trimStart` for `length` seconds at `start` (its source said to be 2 s).
TimelineClip clip(const fs::path& file, double start, double trimStart = 0, double length = 2) {
    // The end is derived from the length: clip(file, 12, 2.0, 1) covers 12 to 13 on the timeline
    // and reads its source from 2.0. The length is not checked against the file, which lets a test
    // ask for more than there is.
    TimelineClip c = editor::testing::makeClip(start, start + length, trimStart);
    c.sourceURL = model::Url::fileUrl(file.string());
    return c;
}

TimelineTrack track(TrackType type, std::vector<TimelineClip> clips = {}) {
    return editor::testing::makeTrack(type, std::move(clips));
}

double seconds(const MediaTime& time) {
    return time.seconds();
}

// Keeps the state that a build and its test share. The members live for one test, so the cache and
// the list of loaded files carry over between builds within a test but not into the next test.
class PreviewMediaCompositionTest : public ::testing::Test {
protected:
    // Runs a build on the main queue to its end, pauses of the audio probes included.
    std::optional<PreviewMediaCompositionBuildOutcome> build(const model::TimelineProject& project) {
        cancel = {};  // each build has its own, which dropping its handle cancels
        std::optional<PreviewMediaCompositionBuildOutcome> outcome;
        // The handle is held in a local until the clock has moved, since a discarded one would
        // cancel the build. It is declared after outcome and so destroyed before it, which matters
        // because the callback writes to outcome by reference.
        const auto running =
            buildPreviewMediaComposition(project, dispatcher.mainQueue(), context(),
                                         [&outcome](PreviewMediaCompositionBuildOutcome o) { outcome = std::move(o); });
        // Work queued on the manual dispatcher runs as its clock is moved. A build that has not
        // answered by the end of these five seconds gives an empty optional.
        dispatcher.advance(5s);
        return outcome;
    }

    PreviewMediaBuildContext context() {
        return PreviewMediaBuildContext{dispatcher, cancel, cache, [this](const std::string& path) {
                                            // The list keeps bare file names and also grows for
                                            // files that cannot be opened, so its size counts load
                                            // attempts. A test has to clear it between builds it
                                            // wants to count apart.
                                            loaded.push_back(fs::path(path).filename().string());
                                            // The hook runs before the probe, so a test can act
                                            // while a clip is still being loaded.
                                            if (onLoad)
                                                onLoad(path);
                                            return media::probeAsset(path);
                                        }};
    }

    // The tracks of a successful build.
    const composition::Composition& built(const std::optional<PreviewMediaCompositionBuildOutcome>& outcome) {
        // A fatal assertion cannot be used in a function that returns a value, so a failed build
        // is recorded here and an empty composition is returned in its place. On success the
        // reference points into the outcome, which therefore has to outlive it.
        EXPECT_TRUE(outcome && outcome->ok());
        static const composition::Composition empty;
        return outcome && outcome->ok() ? outcome->value().composition : empty;
    }

    // Makes the movies ahead of the test body, so that encoding does not happen in the middle of
    // it.
    void SetUp() override { clips(); }

    dispatch::ManualDispatcher dispatcher;
    dispatch::CancellationToken cancel;
    AudioTrackPresenceCache cache;
    std::vector<std::string> loaded;
    std::function<void(const std::string&)> onLoad;
};

// With an audio track in the middle position, the video ids are 1 and 3: an id is the track's
// position plus one, and the audio track leaves a gap rather than shifting the next video track to
// 2.
TEST_F(PreviewMediaCompositionTest, VideoIdsFollowTrackPositionsAndAudioFollowsTimelineOrder) {
    model::TimelineProject project;
    project.tracks = {track(TrackType::screen, {clip(clips().withSound, 0)}),
                      track(TrackType::audio, {clip(clips().tone, 0)}),
                      track(TrackType::primary, {clip(clips().withSound, 1)})};

    const auto outcome = build(project);
    const auto& composition = built(outcome);

    const auto video = composition.tracksOfType(MediaType::Video);
    ASSERT_EQ(video.size(), 2u);
    EXPECT_EQ(video[0]->id, 1);
    EXPECT_EQ(video[1]->id, 3);
    EXPECT_EQ(video[1]->naturalSize, (media::PixelSize{160, 120}));
    EXPECT_DOUBLE_EQ(seconds(video[1]->segments.at(0).targetStart), 1.0);

    const auto audio = composition.tracksOfType(MediaType::Audio);
    const auto& result = outcome->value();
    ASSERT_EQ(audio.size(), 3u);
    ASSERT_EQ(result.audioMixParams.size(), 3u);
    // Mix inputs and project track ids are parallel lists in timeline order, so one index
    // describes the same audio track in both. All three project tracks appear because the movies
    // on the two picture tracks carry sound too.
    EXPECT_EQ(result.audioTrackIds,
              (std::vector<Uuid>{project.tracks[0].id, project.tracks[1].id, project.tracks[2].id}));
    for (size_t i = 0; i < audio.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result.audioMixParams[i].trackId, audio[i]->id);
        EXPECT_NE(audio[i]->id, 1) << "audio ids never take a video track's id";
        EXPECT_NE(audio[i]->id, 3);
    }
    EXPECT_EQ(fs::path(audio[1]->segments.at(0).sourcePath), clips().tone);
}

TEST_F(PreviewMediaCompositionTest, NoPlacedPictureIsNoVideoTracksBeforeAnySoundIsProbed) {
    struct Case {
        const char* name;
        std::vector<TimelineTrack> tracks;
        size_t pictureLooks;  // every look of the picture pass; the sound pass would add more
    };
    // The expected looks show where the build stops. A tone file and a missing file are both
    // opened and yield no picture, giving 2; a trim of 2.5 s into a 2 s movie leaves nothing after
    // one look, giving 1. Projects without a clip on a picture track open nothing, whatever their
    // audio tracks hold.
    const std::vector<Case> cases = {
        {"no tracks", {}, 0},
        {"only audio tracks", {track(TrackType::audio, {clip(clips().withSound, 0), clip(clips().tone, 3)})}, 0},
        {"empty camera track", {track(TrackType::primary), track(TrackType::audio, {clip(clips().tone, 0)})}, 0},
        {"no clip loads", {track(TrackType::primary, {clip(clips().tone, 0), clip("/nowhere/missing.mov", 2)})}, 2},
        {"trim past the end", {track(TrackType::primary, {clip(clips().withSound, 0, 2.5, 1)})}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the count has to start from zero for each.
        loaded.clear();
        model::TimelineProject project;
        project.tracks = c.tracks;
        const auto outcome = build(project);
        ASSERT_TRUE(outcome);
        ASSERT_FALSE(outcome->ok());
        EXPECT_EQ(outcome->error(), PreviewMediaCompositionBuildError::noVideoTracks);
        EXPECT_EQ(loaded.size(), c.pictureLooks);
    }
}

TEST_F(PreviewMediaCompositionTest, FailingShortAndTrimmedClipsArePlacedByTheirOwnRules) {
    model::TimelineProject project;
    project.tracks = {track(TrackType::primary, {
                                                    clip("/nowhere/missing.mov", 0),      // left out
                                                    clip(clips().silent, 2, 0.5, 1),      // trimmed
                                                    clip(clips().withSound, 6, 1.5, 4),   // longer than its source
                                                    clip(clips().withSound, 12, 2.0, 1),  // nothing left after trim
                                                })};
    const auto outcome = build(project);
    const auto* video = built(outcome).track(1);
    ASSERT_NE(video, nullptr);
    // Four clips give two segments. The third asks for 4 s from 1.5 s into a source of about 2 s
    // and keeps about 0.5 s; the fourth starts at the source's end and is dropped. Clips left out
    // do not pull the later ones forward.
    ASSERT_EQ(video->segments.size(), 2u);
    EXPECT_DOUBLE_EQ(seconds(video->segments[0].targetStart), 2.0);
    EXPECT_DOUBLE_EQ(seconds(video->segments[0].sourceRange.start), 0.5);
    EXPECT_DOUBLE_EQ(seconds(video->segments[0].sourceRange.duration), 1.0);
    EXPECT_DOUBLE_EQ(seconds(video->segments[1].targetStart), 6.0);
    EXPECT_DOUBLE_EQ(seconds(video->segments[1].sourceRange.start), 1.5);
    EXPECT_NEAR(seconds(video->segments[1].sourceRange.duration), 0.5, 0.03) << "cut to what the source holds";
    // The trimmed clip covers 2 to 3 and the next starts at 6, so 4 s falls between them.
    EXPECT_EQ(video->segmentAt(MediaTime::fromSeconds(4)), nullptr) << "the gap stays empty";

    // Only the clip with sound reaches the audio track, with its picture's trim and start.
    const auto audio = built(outcome).tracksOfType(MediaType::Audio);
    ASSERT_EQ(audio.size(), 1u);
    ASSERT_EQ(audio[0]->segments.size(), 1u);
    EXPECT_DOUBLE_EQ(seconds(audio[0]->segments[0].targetStart), 6.0);
    EXPECT_DOUBLE_EQ(seconds(audio[0]->segments[0].sourceRange.start), 1.5);
    EXPECT_NEAR(seconds(audio[0]->segments[0].sourceRange.duration), 0.5, 0.03);
}

TEST_F(PreviewMediaCompositionTest, TrackSoundSettingsReachTheMixInputs) {
    model::TimelineProject project;
    auto muted = track(TrackType::primary, {clip(clips().withSound, 0)});
    muted.isMuted = true;
    // The volume is not zero, so the mix value of 0 expected below has to come from the mute.
    muted.volume = 0.8f;
    auto loud = track(TrackType::screen, {clip(clips().withSound, 0)});
    // A gain above 1 has to arrive in the mix unclamped.
    loud.volume = 1.5f;
    auto silentTrack = track(TrackType::secondary, {clip(clips().silent, 0)});
    auto chainOff = track(TrackType::audio, {clip(clips().tone, 0)});
    project.tracks = {muted, loud, silentTrack, chainOff};
    model::AudioFXSettings voice;
    voice.isEnabled = true;
    // The chain is on for the project and off for this one track, found by its id as text, so the
    // override has to win over the project setting.
    voice.trackOverrides[chainOff.id.string()].isEnabled = false;
    project.audioFX = voice;

    const auto outcome = build(project);
    built(outcome);
    const auto& result = outcome->value();
    // The silent track is skipped rather than given an empty entry, so the track at project index
    // 3 has index 2 in the results.
    ASSERT_EQ(result.audioTrackIds, (std::vector<Uuid>{muted.id, loud.id, chainOff.id}))
        << "a track without sound gets no audio track";
    EXPECT_EQ(result.audioMixParams[0].volume.valueAt(MediaTime::zero()), 0.0f);
    EXPECT_EQ(result.audioMixParams[1].volume.valueAt(MediaTime::zero()), 1.5f);
    EXPECT_NE(std::dynamic_pointer_cast<AudioFXTap>(result.audioMixParams[0].tap), nullptr)
        << "a muted track keeps its tap";
    EXPECT_NE(std::dynamic_pointer_cast<AudioFXTap>(result.audioMixParams[1].tap), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<AudioLevelTap>(result.audioMixParams[2].tap), nullptr)
        << "with its chain off a track is only metered";
    EXPECT_EQ(result.composition.tracksOfType(MediaType::Audio).size(), 3u);
}

TEST_F(PreviewMediaCompositionTest, SeparateAudioFileIsPlacedWithTheClipsTrimAndStart) {
    // The picture file has no sound of its own, so audio in the result must come from the separate
    // file. Its segment repeats the picture's placement: 1 s read from 0.5 and put at 3.
    auto withTone = clip(clips().silent, 3, 0.5, 1);
    withTone.audioSourceURL = model::Url::fileUrl(clips().tone.string());
    model::TimelineProject project;
    project.tracks = {track(TrackType::primary, {withTone})};

    const auto outcome = build(project);
    const auto audio = built(outcome).tracksOfType(MediaType::Audio);
    ASSERT_EQ(audio.size(), 1u);
    const auto& segment = audio[0]->segments.at(0);
    EXPECT_EQ(fs::path(segment.sourcePath), clips().tone);
    EXPECT_DOUBLE_EQ(seconds(segment.targetStart), 3.0);
    EXPECT_DOUBLE_EQ(seconds(segment.sourceRange.start), 0.5);
    EXPECT_DOUBLE_EQ(seconds(segment.sourceRange.duration), 1.0);
}

// A track takes the size and the turn of its first clip, as the export does; a clip of another shape
// after it is fitted into that picture by the renderer.
TEST_F(PreviewMediaCompositionTest, ATrackTakesItsFirstClipsSizeAndTurn) {
    // Applying the track's transform to its stored size gives the size as shown: 160 x 120 with a
    // quarter turn becomes 120 x 160. A missing track is reported and answered with a default
    // size, since a lambda that returns a value cannot use a fatal assertion.
    const auto turnedSize = [&](const std::vector<model::TimelineClip>& clips) {
        model::TimelineProject project;
        project.tracks = {track(TrackType::primary, clips)};
        const auto outcome = build(project);
        const auto* video = built(outcome).track(1);
        EXPECT_NE(video, nullptr);
        return video ? video->preferredTransform.appliedTo(video->naturalSize) : media::PixelSize{};
    };
    EXPECT_EQ(turnedSize({clip(clips().rotated, 0), clip(clips().silent, 2)}), (media::PixelSize{120, 160}));
    EXPECT_EQ(turnedSize({clip(clips().silent, 0), clip(clips().rotated, 2)}), (media::PixelSize{160, 120}));
}

// Camera clips joined by transitions alternate over two tracks, which both take the shape one track
// of those clips takes: its first clip's as stored (as the export's camera tracks do), else the first
// clip placed. A clip of another shape on either track is then fitted into it, never filled.
TEST_F(PreviewMediaCompositionTest, BothTracksOfClipTransitionsTakeTheFirstClipsShape) {
    const auto incoming = [](const fs::path& file, double start) {
        TimelineClip c = clip(file, start);
        c.transitionIn = model::TransitionType::crossfade;
        return c;
    };
    struct Case {
        const char* name;
        std::vector<TimelineClip> clips;  // as stored
        media::PixelSize shown;           // both tracks' size once turned
    };
    // The third case separates stored order from start order: the turned clip starts at 2 but is
    // first in the list, so 120 x 160 wins over the clip at 0. In the fourth the first entry
    // cannot be opened, and the next one decides.
    const Case cases[] = {
        {"upright first", {clip(clips().silent, 0), incoming(clips().rotated, 2)}, {160, 120}},
        {"turned first", {clip(clips().rotated, 0), incoming(clips().silent, 2)}, {120, 160}},
        {"stored out of start order", {incoming(clips().rotated, 2), clip(clips().silent, 0)}, {120, 160}},
        {"the first stored cannot be opened",
         {clip("/nowhere/missing.mov", 0), clip(clips().silent, 2), incoming(clips().rotated, 4)},
         {160, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::TimelineProject project;
        project.tracks = {track(TrackType::primary, c.clips)};
        const std::optional<ClipTransitionTracks> alternating = clipTransitionTracks(project);
        ASSERT_TRUE(alternating);
        const auto outcome = build(project);
        for (const composition::TrackId id : {alternating->first, alternating->second}) {
            const CompositionTrack* video = built(outcome).track(id);
            ASSERT_NE(video, nullptr) << id;
            // Both tracks must hold media, or a right size on an unused track would pass without
            // showing that the clips alternate.
            EXPECT_FALSE(video->segments.empty()) << id;
            EXPECT_EQ(video->preferredTransform.appliedTo(video->naturalSize), c.shown) << id;
        }
    }
}

TEST_F(PreviewMediaCompositionTest, CancellingDuringAClipEndsTheBuildBeforeTheNext) {
    model::TimelineProject project;
    project.tracks = {track(TrackType::primary, {clip(clips().withSound, 0), clip(clips().silent, 2)}),
                      track(TrackType::screen, {clip(clips().withSound, 0)})};
    // The hook reads the fixture's token when it fires. build() replaces that token at its start,
    // so a copy taken here would not be the one the build watches.
    onLoad = [this](const std::string&) { cancel.cancel(); };

    const auto outcome = build(project);
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error(), PreviewMediaCompositionBuildError::cancelled);
    // Three clips on two tracks were waiting, yet just the first was looked at: the cancel is
    // noticed before another load starts.
    EXPECT_EQ(loaded.size(), 1u);
}

TEST_F(PreviewMediaCompositionTest, BackgroundFormAnswersOnTheMainQueueUnlessAbandoned) {
    model::TimelineProject project;
    project.tracks = {track(TrackType::primary, {clip(clips().withSound, 0)})};

    // Stays empty if no answer comes, which tells a missing answer apart from one given off the
    // main thread.
    std::optional<bool> answeredOnMain;
    auto running =
        buildPreviewMediaCompositionInBackground(project, context(), [&](PreviewMediaCompositionBuildOutcome outcome) {
            EXPECT_TRUE(outcome.ok());
            answeredOnMain = dispatcher.isMainThread();
        });
    dispatcher.advance(1s);
    EXPECT_EQ(answeredOnMain, true);

    bool answered = false;
    running = buildPreviewMediaCompositionInBackground(project, context(),
                                                       [&](PreviewMediaCompositionBuildOutcome) { answered = true; });
    // Work must still be outstanding when the handle is dropped, or the silence afterwards would
    // prove nothing.
    EXPECT_TRUE(running.isPending());
    running = {};
    dispatcher.advance(1s);
    EXPECT_FALSE(answered);
}

TEST(PreviewMediaCompositionThreads, AbandonedBuildsStopAndTheNextAnswersOnTheMainThread) {
    clips();
    dispatch::RunLoopMainExecutor executor;
    dispatch::RealDispatcher dispatcher(executor);
    model::TimelineProject project;
    for (int i = 0; i < 4; ++i)
        project.tracks.push_back(track(TrackType::primary, {clip(clips().withSound, 0), clip(clips().withSound, 2)}));

    // Dropped at once and while working: neither answers, and the handle waits for its step.
    int abandonedAnswers = 0;
    for (int i = 0; i < 5; ++i) {
        // The handle goes out of scope at the end of each pass. Even passes drop it immediately,
        // while passes 1 and 3 first sleep 5 ms so that the work can have begun.
        auto abandoned = buildPreviewMediaCompositionInBackground(
            project, {dispatcher}, [&](PreviewMediaCompositionBuildOutcome) { ++abandonedAnswers; });
        if (i % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::optional<bool> okOnMain;
    auto build = buildPreviewMediaCompositionInBackground(project, {dispatcher},
                                                          [&](PreviewMediaCompositionBuildOutcome outcome) {
                                                              okOnMain = outcome.ok() && dispatcher.isMainThread();
                                                              // Ends run() below, which otherwise keeps serving
                                                              // the main thread.
                                                              executor.quit();
                                                          });
    // Without this an unanswered build would hang the test in run(). With it the loop ends after
    // 20 s, okOnMain is still empty and the check fails.
    auto watchdog = dispatcher.scheduleOnce(std::chrono::seconds(20), dispatcher.mainQueue(), [&] { executor.quit(); });
    executor.run();
    EXPECT_EQ(okOnMain, true);
    // An answer from an abandoned build might still be queued when the loop quits, so what is
    // pending is run before the count is checked.
    executor.runPending();
    EXPECT_EQ(abandonedAnswers, 0);
}

}  // namespace
}  // namespace glimra::preview
