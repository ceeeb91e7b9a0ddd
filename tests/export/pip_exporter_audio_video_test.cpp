// The exporter's audio mix and the way its frames are drawn, on media described by hand.
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/export/export_log_text.h"
#include "Glimra/export/pip_exporter.h"
#include "tests/editor/captured_log.h"
#include "tests/export/export_fixtures.h"

namespace glimra::exporter::testing {
namespace {

using editor::testing::CapturedLog;
using Style = model::VideoBackground::BackgroundStyle;

// Tests build a project, describe the media it names in harness.media, call prepare and read the
// outcome from state. prepare hands back an optional failure, so std::nullopt means that its
// stages ran through.
class PiPExporterAudioVideoTest : public ExporterTest {
protected:
    // The primary track sits at index 0 and covers 0 to 20 s; tests append further tracks behind
    // it. /m/cam.mov is not described here, so each test has to add it, with or without sound, or
    // prepare ends with a file-not-found error.
    model::TimelineProject cameraProject() const {
        model::TimelineProject project;
        project.tracks = {trackOf(model::TrackType::primary, {clipOf("/m/cam.mov", 0, 20)})};
        return project;
    }
};

TEST_F(PiPExporterAudioVideoTest, TracksWithoutSoundLeaveNoAudioTrackAndTheRestKeepTheirOrder) {
    harness.media.add(describedFile("/m/cam.mov", 20));
    // The false leaves the file without sound; a size of 0 by 0, as for /m/voice.m4a, leaves a
    // file without a picture.
    harness.media.add(describedFile("/m/silent.mp4", 20, 1920, 1080, false));
    harness.media.add(describedFile("/m/voice.m4a", 20, 0, 0));
    model::TimelineProject project = cameraProject();
    // Neither clip can give sound: the first file has none and /m/missing.mov is not described. As
    // the track's second clip the unreadable file is passed over, while an unreadable first screen
    // clip ends the export, as the composition tests show.
    model::TimelineTrack silent =
        trackOf(model::TrackType::screen, {clipOf("/m/silent.mp4", 0, 10), clipOf("/m/missing.mov", 10, 5)});
    // The first clip yields nothing, the second does: the track keeps the second clip's sound.
    model::TimelineTrack late =
        trackOf(model::TrackType::audio, {clipOf("/m/silent.mp4", 0, 5), clipOf("/m/voice.m4a", 5, 5)});
    late.isVisible = false;  // hidden tracks are heard all the same
    project.tracks.push_back(silent);
    // A track without clips stands between the silent one and the voice, so the expected list also
    // shows that it takes up no slot in the mix.
    project.tracks.push_back(trackOf(model::TrackType::pip, {}));
    project.tracks.push_back(late);
    ASSERT_EQ(prepare(project), std::nullopt);
    ASSERT_EQ(state->audioMixInputParameters.size(), 2u);
    // A segment reads as its start and end on the timeline, then the start inside the file and the
    // file's path. The id comes from the mix input, which ties the parameters to the composition
    // track they act on.
    EXPECT_EQ(segmentsOf(state->audioMixInputParameters[0].trackId),
              (std::vector<std::string>{"0.0..20.0 <- 0.0 /m/cam.mov"}));
    EXPECT_EQ(segmentsOf(state->audioMixInputParameters[1].trackId),
              (std::vector<std::string>{"5.0..10.0 <- 0.0 /m/voice.m4a"}));
    // Counting the composition's own audio tracks as well catches an empty one left behind for the
    // silent or the clipless timeline track, which the mix inputs alone would not show.
    EXPECT_EQ(state->composition->tracksOfType(composition::MediaType::Audio).size(), 2u);
}

TEST_F(PiPExporterAudioVideoTest, EachClipsSoundIsItsTrimmedRangeCutToTheFile) {
    // The camera has no sound here, so the single mix input expected below must belong to the
    // audio track.
    harness.media.add(describedFile("/m/cam.mov", 20, 1920, 1080, false));
    harness.media.add(describedFile("/m/sixty.m4a", 60, 0, 0));
    harness.media.add(describedFile("/m/six.m4a", 6, 0, 0));
    media::AssetInfo unknown = describedFile("/m/unknown.m4a", 60, 0, 0);
    // Replaces the 60 s given above with an unknown length. A primary clip with such a file ends
    // the export as damaged, but an audio clip does not.
    unknown.duration = MediaTime::invalid();
    harness.media.add(unknown);
    struct Case {
        const char* file;
        std::string expected;
    };
    // The clip starts at 12 s, lasts 5 s and begins 3 s into its file. Sixty seconds hold all of
    // it, giving 12 to 17 s; six seconds hold 6 - 3 = 3 s past the trim, giving 12 to 15 s.
    const Case cases[] = {
        {"/m/sixty.m4a", "12.0..17.0 <- 3.0 /m/sixty.m4a"},
        {"/m/six.m4a", "12.0..15.0 <- 3.0 /m/six.m4a"},
        {"/m/unknown.m4a", "12.0..17.0 <- 3.0 /m/unknown.m4a"},  // the clip's own length stands in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        model::TimelineProject project = cameraProject();
        // The clip's own file is the silent camera file, so reading sound from it instead of
        // audioSourceURL would leave the mix empty and stop at the size check.
        model::TimelineClip clip = clipOf("/m/cam.mov", 12, 5, 3);
        clip.audioSourceURL = model::Url::fileUrl(c.file);  // the sound comes from here, not the picture's file
        project.tracks.push_back(trackOf(model::TrackType::audio, {clip}));
        ASSERT_EQ(prepare(project), std::nullopt);
        ASSERT_EQ(state->audioMixInputParameters.size(), 1u);
        EXPECT_EQ(segmentsOf(state->audioMixInputParameters[0].trackId), std::vector<std::string>{c.expected});
    }
}

TEST_F(PiPExporterAudioVideoTest, VolumesAndVoiceChainTapsFollowTheTracksAndTheirOverrides) {
    harness.media.add(describedFile("/m/cam.mov", 20));
    // All three tracks play the camera file, which has sound, so mix input i belongs to track i
    // and volumes and taps can be compared by index.
    const auto project = [this](std::optional<model::AudioFXSettings> audioFX) {
        model::TimelineProject p = cameraProject();
        p.tracks[0].volume = 0.5f;
        p.tracks.push_back(trackOf(model::TrackType::screen, {clipOf("/m/cam.mov", 0, 20)}));
        p.tracks[1].isMuted = true;
        // This value must not reach the mix, because the mute wins over it.
        p.tracks[1].volume = 0.8f;
        p.tracks.push_back(trackOf(model::TrackType::audio, {clipOf("/m/cam.mov", 0, 20)}));
        p.tracks[2].volume = 1.5f;
        p.audioFX = std::move(audioFX);
        return p;
    };
    model::AudioFXSettings enabled;
    enabled.isEnabled = true;
    model::AudioFXSettings disabled;
    struct Case {
        const char* name;
        std::optional<model::AudioFXSettings> audioFX;
        // Index of the track that gets an override, empty for none. Set it only together with
        // audioFX, because the loop writes the override through that optional.
        std::optional<size_t> overridden;
        bool overrideEnables = false;
        // One entry per track, true where the mix input must carry a tap.
        std::vector<bool> taps;
    };
    // The project's switch counts for tracks without an override, and an override wins in both
    // directions: enabled with index 1 off gives true, false, true, while disabled with index 0 on
    // gives true, false, false.
    const Case cases[] = {
        {"no voice chain settings", std::nullopt, std::nullopt, false, {false, false, false}},
        {"enabled, the second track's override off", enabled, 1, false, {true, false, true}},
        {"enabled, the third track's override off", enabled, 2, false, {true, true, false}},
        {"disabled, the first track's override on", disabled, 0, true, {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::TimelineProject p = project(c.audioFX);
        // Overrides are keyed by the text of the track's id, so the key is read from the project
        // that is about to be prepared.
        if (c.overridden)
            p.audioFX->trackOverrides[p.tracks[*c.overridden].id.string()].isEnabled = c.overrideEnables;
        ASSERT_EQ(prepare(p), std::nullopt);
        ASSERT_EQ(state->audioMixInputParameters.size(), 3u);
        const float volumes[] = {0.5f, 0.0f, 1.5f};  // muted gives 0 and keeps its tap; above 1 passes
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const composition::AudioMixInput& input = state->audioMixInputParameters[i];
            // Sampling at 0 s and at 19 of 20 s shows that the volume stays level. Exact
            // comparison is fine because 0.5, 0 and 1.5 have exact binary forms.
            EXPECT_EQ(input.volume.valueAt(MediaTime::zero()), volumes[i]);
            EXPECT_EQ(input.volume.valueAt(MediaTime::fromSeconds(19)), volumes[i]);
            EXPECT_EQ(input.tap != nullptr, c.taps[i]);
        }
    }
}

TEST_F(PiPExporterAudioVideoTest, ASplitLayoutWithAScreenGoesToTheCustomCompositor) {
    harness.media.add(describedFile("/m/cam.mov", 20));
    harness.media.add(describedFile("/m/screen.mov", 20, 2880, 1800));
    model::TimelineProject project = cameraProject();
    project.layout.arrangement = model::Arrangement::sideBySide;
    project.tracks.push_back(trackOf(model::TrackType::screen, {clipOf("/m/screen.mov", 0, 20)}));
    // The log reports how many segments there are. The two instructions do not depend on them: the
    // stacked test below gets two as well without a transition.
    project.layoutTransitions.resize(2);
    CapturedLog log;
    ASSERT_EQ(prepare(project), std::nullopt);
    // at(0) throws when no line matches, so an absent log line fails the test here.
    EXPECT_EQ(log.outputContaining("📦 EXPORT: transitions=").at(0),
              "📦 EXPORT: transitions=2, startLayout=nil, secondaryTrack=true, renderSize=(1920.0, 1080.0), "
              "customMultiTrack=true");
    EXPECT_EQ(log.outputContaining("CUSTOM COMPOSITOR").at(0),
              "📦 EXPORT: Using CUSTOM COMPOSITOR with 2 instructions, customClass=GlimraVideoCompositor, "
              "filter=false, effects=false");
    // The upgrade step logs that it was skipped even when the custom compositor has already been
    // chosen, so this line is expected beside the one above.
    EXPECT_EQ(log.outputContaining("📦🔴").at(0),
              "📦🔴 EXPORT UPGRADE SKIPPED: usesCustomCompositor=true, bg.style=none, needsOverlayAnimationTool=false");
    ASSERT_EQ(harness.builders->calls.size(), 1u);
    EXPECT_EQ(harness.builders->calls[0].builder, "buildMultiSegmentExport");
    // Track 1 holds the primary picture and track 2 the screen. The extra parentheses keep the
    // macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(harness.builders->calls[0].tracks, (std::vector<composition::TrackId>{1, 2}));
    EXPECT_TRUE(state->usesCustomCompositor);
    EXPECT_TRUE(state->videoComposition.hasCustomCompositor());
    EXPECT_EQ(state->videoComposition.instructions.size(), 2u);
    // With no background style set, the instructions carry no background and no blurred still is
    // requested.
    for (const auto& instruction : state->multiTrackInstructions)
        EXPECT_FALSE(instruction.background);
    EXPECT_TRUE(harness.blurredFrameRequests.empty());
}

TEST_F(PiPExporterAudioVideoTest, TheCustomPathPutsTheBackgroundAndOneFrostedStillOnEveryInstruction) {
    harness.media.add(describedFile("/m/cam.mov", 20));
    harness.media.add(describedFile("/m/screen.mov", 20, 2880, 1800));
    for (const bool stillFails : {false, true}) {
        SCOPED_TRACE(stillFails);
        harness.blurredFrameFails = stillFails;
        // The harness lives through both passes, so without this the second pass would find two
        // requests and fail the comparison below.
        harness.blurredFrameRequests.clear();
        model::TimelineProject project = cameraProject();
        project.layout.arrangement = model::Arrangement::stacked;
        project.tracks.push_back(trackOf(model::TrackType::screen, {clipOf("/m/screen.mov", 0, 20)}));
        project.background.style = Style::frostedGlass;
        project.background.frostedBlurRadius = 40;
        ASSERT_EQ(prepare(project), std::nullopt);
        // One request serves both instructions. It carries the radius set above and the frame's
        // 1920x1080, not the screen file's 2880x1800.
        EXPECT_EQ(harness.blurredFrameRequests, std::vector<std::string>{"300/600 r=40.000000 1920x1080"});
        ASSERT_EQ(state->multiTrackInstructions.size(), 2u);
        for (const auto& instruction : state->multiTrackInstructions) {
            // A failed still does not fail the export: the background stays on the instruction and
            // just the image is absent.
            EXPECT_EQ(instruction.background, project.background);
            EXPECT_EQ(static_cast<bool>(instruction.frostedBackgroundImage), !stillFails);
        }
        // This tells something in the first pass alone, since in the second neither instruction
        // has a still.
        EXPECT_EQ(state->multiTrackInstructions[0].frostedBackgroundImage.pixels(),
                  state->multiTrackInstructions[1].frostedBackgroundImage.pixels())
            << "one still shared by every instruction";
    }
}

TEST_F(PiPExporterAudioVideoTest, ABackgroundBehindThePrimaryAloneUpgradesToOneCompositorInstruction) {
    harness.media.add(describedFile("/m/cam.mov", 20));
    harness.media.add(describedFile("/m/screen.mov", 20, 2880, 1800));
    model::TimelineProject project = cameraProject();
    project.background.style = Style::solid;
    // The inset is 0.05 of the frame's height, 0.05 * 1080 = 54, on each side. That leaves 1920 -
    // 108 = 1812 by 1080 - 108 = 972, the rectangle logged below.
    project.background.insetPercent = 0.05;
    project.background.cornerRadius = 24;
    project.cinematicFilterId = "neon_noir_master";
    project.filterIntensity = 0.7f;
    project.effectSegments.resize(2);
    // A highlight without cursor events does not stand in the way.
    project.cursorHighlight.enabled = true;
    CapturedLog log;
    ASSERT_EQ(prepare(project), std::nullopt);
    const std::vector<std::string> expected = {
        "📦🟢 EXPORT UPGRADE: CUSTOM COMPOSITOR activated for background",
        "📦🟢   bg.style=solid, insetPercent=0.05, bgPad=54.0, bgCR=24.0",
        "📦🟢   videoRect=(54.0, 54.0, 1812.0, 972.0), renderSize=(1920.0, 1080.0)",
        "📦🟢   trackLayers=1, primaryTrackID=1",
        "📦🟢   preferredTransform=AffineTransform(a: 1.0, b: 0.0, c: 0.0, d: 1.0, tx: 0.0, ty: 0.0)",
    };
    // Comparing the whole list fixes the wording, the order and the number of these lines at once.
    EXPECT_EQ(log.outputContaining("📦🟢"), expected);
    ASSERT_EQ(state->multiTrackInstructions.size(), 1u);
    const render::GlimraMultiTrackInstruction& instruction = state->multiTrackInstructions[0];
    EXPECT_EQ(instruction.timeRange, (MediaTimeRange{MediaTime::zero(), MediaTime::fromSeconds(20)}));
    ASSERT_TRUE(instruction.cinematicFilter);
    EXPECT_EQ(instruction.cinematicFilter->id, "neon_noir_master");
    // The expected value is the float 0.7f widened to double. The double 0.7 lies about 1e-8 away,
    // far more than this comparison tolerates.
    EXPECT_DOUBLE_EQ(instruction.filterIntensity, 0.7f);
    EXPECT_EQ(instruction.renderQuality, render::FilterRenderQuality::realtimePreview);
    EXPECT_EQ(instruction.activeEffects.size(), 2u);
    EXPECT_EQ(instruction.background, project.background);
    EXPECT_TRUE(state->usesCustomCompositor);
    EXPECT_EQ(state->videoComposition.instructions.size(), 1u);

    // With a screen track the upgrade lists it without drawing it.
    project.tracks.push_back(trackOf(model::TrackType::screen, {clipOf("/m/screen.mov", 0, 20)}));
    project.cinematicFilterId.reset();
    // Effect segments together with a screen track would choose the compositor's own segments, and
    // the upgrade would not be reached.
    project.effectSegments.clear();
    // Created after the first prepare, so that at(0) finds the line of the second run.
    CapturedLog again;
    ASSERT_EQ(prepare(project), std::nullopt);
    EXPECT_EQ(again.outputContaining("trackLayers=").at(0), "📦🟢   trackLayers=2, primaryTrackID=1");
    const auto& upgraded = state->multiTrackInstructions.at(0);
    // An empty target rectangle keeps the layer listed but undrawn. Its track then stays out of
    // the required sources, so id 1 remains alone although two layers were logged.
    EXPECT_EQ(upgraded.trackLayers[1].targetRect, model::Rect{});
    EXPECT_EQ(upgraded.requiredSourceTrackIDs, (std::vector<composition::TrackId>{1}));
}

TEST_F(PiPExporterAudioVideoTest, AnInsetThatLeavesNoRoomDrawsNoVideoButLogsItsRectangle) {
    harness.media.add(describedFile("/m/cam.mov", 20));
    model::TimelineProject project = cameraProject();
    project.background.style = Style::gradient;
    // The inset is 0.6 * 1080 = 648 on each side. The width keeps 1920 - 1296 = 624, but the
    // height becomes 1080 - 1296 = -216.
    project.background.insetPercent = 0.6;
    CapturedLog log;
    ASSERT_EQ(prepare(project), std::nullopt);
    EXPECT_EQ(log.outputContaining("videoRect=").at(0),
              "📦🟢   videoRect=(648.0, 648.0, 624.0, -216.0), renderSize=(1920.0, 1080.0)");
    const auto& instruction = state->multiTrackInstructions.at(0);
    // The negative height is logged but not passed on; the layer gets the empty rectangle instead.
    EXPECT_EQ(instruction.trackLayers[0].targetRect, model::Rect{});
    // The list has to be set and empty, which says that no source frame is needed; an unset list
    // would not satisfy this line.
    EXPECT_TRUE(instruction.requiredSourceTrackIDs->empty());
}

TEST_F(PiPExporterAudioVideoTest, TheUpgradeIsSkippedForOverlaysForNoBackgroundAndForLayoutsThatShowMore) {
    harness.media.add(describedFile("/m/cam.mov", 20));
    harness.media.add(describedFile("/m/screen.mov", 20, 2880, 1800));
    struct Case {
        const char* name;
        // The cases' lambdas capture nothing, so a plain function pointer can hold them.
        void (*change)(model::TimelineProject&, RecordingBuilders&);
        std::string line;
        bool backgroundNeedsLayerTree;
    };
    const Case cases[] = {
        {"no background", [](model::TimelineProject& p, RecordingBuilders&) { p.background.style = Style::none; },
         "📦🔴 EXPORT UPGRADE SKIPPED: usesCustomCompositor=false, bg.style=none, needsOverlayAnimationTool=false",
         false},
        {"a text overlay", [](model::TimelineProject& p, RecordingBuilders&) { p.textOverlays.emplace_back(); },
         "📦🔴 EXPORT UPGRADE SKIPPED: usesCustomCompositor=false, bg.style=wallpaper, needsOverlayAnimationTool=true",
         false},
        {"a cursor highlight with events",
         [](model::TimelineProject& p, RecordingBuilders&) {
             // Both the switch and at least one event are needed here. The upgrade test turns the
             // highlight on without events and still gets the compositor.
             p.cursorHighlight.enabled = true;
             p.cursorEvents.emplace_back();
         },
         "📦🔴 EXPORT UPGRADE SKIPPED: usesCustomCompositor=false, bg.style=wallpaper, needsOverlayAnimationTool=true",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder per case keeps the calls of one case out of the next.
        auto builders = std::make_shared<RecordingBuilders>();
        harness.builders = builders;
        model::TimelineProject project = cameraProject();
        // Set before the change runs, so that the first case can take the background away while
        // the overlay cases keep it.
        project.background.style = Style::wallpaper;
        c.change(project, *builders);
        if (c.backgroundNeedsLayerTree) {
            // The builders show the screen as a picture in picture.
            struct ShowingBoth final : RecordingBuilders {
                std::vector<composition::VideoInstruction> buildVideoInstructions(
                    const model::TimelineProject&, const composition::CompositionTrack& primary,
                    const composition::CompositionTrack* secondary, const MediaTime& duration, model::Size) override {
                    return {instructionOf({secondary->id, primary.id}, duration)};
                }
            };
            harness.builders = std::make_shared<ShowingBoth>();
        }
        CapturedLog log;
        ASSERT_EQ(prepare(project), std::nullopt);
        // Comparing the whole list also shows that the skip is logged once.
        EXPECT_EQ(log.outputContaining("📦🔴"), std::vector<std::string>{c.line});
        EXPECT_TRUE(log.outputContaining("📦🟢").empty());
        EXPECT_FALSE(state->usesCustomCompositor);
        EXPECT_FALSE(state->videoComposition.hasCustomCompositor());
        EXPECT_EQ(state->videoComposition.instructions.size(), 1u) << "the layer instructions stay";
        EXPECT_EQ(state->backgroundNeedsLayerTree, c.backgroundNeedsLayerTree);
    }
}

TEST_F(PiPExporterAudioVideoTest, PrimaryClipsOnTheTransitionTrackKeepTheClipTransitionInstructions) {
    harness.media.add(describedFile("/m/cam.mov", 20));
    harness.media.add(describedFile("/m/screen.mov", 20, 2880, 1800));
    model::TimelineProject project;
    project.tracks = {trackOf(model::TrackType::primary, {clipOf("/m/cam.mov", 0, 5), clipOf("/m/cam.mov", 5, 5, 5)}),
                      trackOf(model::TrackType::screen, {clipOf("/m/screen.mov", 0, 10)})};
    project.tracks[0].clips[0].transitionIn = model::TransitionType::cut;  // the first clip's is enough
    project.effectSegments.resize(1);  // would take the compositor's segments without the transition track
    project.background.style = Style::solid;
    CapturedLog log;
    ASSERT_EQ(prepare(project), std::nullopt);
    // The transition track wins over the effect and the screen track, which would otherwise lead
    // to the compositor's segments.
    EXPECT_FALSE(state->flags.customMultiTrack);
    ASSERT_EQ(harness.builders->calls.size(), 1u);
    EXPECT_EQ(harness.builders->calls[0].builder, "buildClipTransitionInstructions");
    // Id 10 is the second track that alternate primary clips go to. The screen's track is not
    // handed to this builder.
    EXPECT_EQ(harness.builders->calls[0].tracks, (std::vector<composition::TrackId>{1, 10}));
    EXPECT_EQ(harness.builders->calls[0].duration, MediaTime::fromSeconds(10));
    EXPECT_FALSE(state->usesCustomCompositor);
    // The project has a solid background but no compositor to draw it, so the flag must be set.
    EXPECT_TRUE(state->backgroundNeedsLayerTree);
    EXPECT_EQ(log.outputContaining("📦🔴").size(), 1u);
}

}  // namespace
}  // namespace glimra::exporter::testing
