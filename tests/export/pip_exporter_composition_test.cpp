// The exporter's stages up to the audio mix, on media described by hand.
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

using editor::ExportError;
using editor::ExportFailure;
using editor::testing::CapturedLog;

// The empty derived fixture gives these tests a suite name of their own, so they can be filtered
// apart from other suites built on ExporterTest.
class PiPExporterCompositionTest : public ExporterTest {};

// Sets the two fields that the tests of the log text vary; the rest of the state keeps its
// defaults.
model::LayoutState layoutState(model::VideoLayout::LayoutMode mode, model::VideoLayout::StackOrder order) {
    model::LayoutState state;
    state.mode = mode;
    state.stackOrder = order;
    return state;
}

// A plain TEST is enough, since exportStartLines turns a project into text without media files or
// a call to prepare.
TEST(ExportLogTextTest, StartLinesSummariseTheProject) {
    using Mode = model::VideoLayout::LayoutMode;
    using Order = model::VideoLayout::StackOrder;
    model::TimelineProject project;
    // The log writes this arrangement as vertical, not by its name in the model.
    project.layout.arrangement = model::Arrangement::stacked;
    project.layout.stackOrder = Order::cameraOnTop;
    project.layout.stackRatio = 0.6;
    project.tracks = {trackOf(model::TrackType::primary, {clipOf("/m/a.mov", 0, 5), clipOf("/m/b.mov", 5, 5)}),
                      trackOf(model::TrackType::screen, {clipOf("/m/s.mov", 0, 10)})};
    model::LayoutTransitionSegment transition;
    transition.time = 2.5;
    transition.duration = 0.6;
    // Fullscreen with the camera on top is logged as Camera. Side by side reads the same with
    // either stack order, as the start layout set further down shows.
    transition.fromLayout = layoutState(Mode::fullscreen, Order::cameraOnTop);
    transition.toLayout = layoutState(Mode::sideBySide, Order::cameraOnTop);
    project.layoutTransitions = {transition};
    project.background.style = model::VideoBackground::BackgroundStyle::frostedGlass;
    project.background.insetPercent = 0.05;
    project.background.cornerRadius = 24;
    // The filters=3 in the last line counts these segments. The cinematic filter is a separate
    // field and stays nil until it is set below.
    project.effectSegments.resize(3);
    const std::vector<std::string> expected = {
        "📦 EXPORT START: layout.mode=vertical, stackOrder=cameraOnTop, stackRatio=0.6",
        "📦 EXPORT START: transitionStartLayout=nil",
        "📦 EXPORT START: layoutTransitions=1",
        "📦   transition[0]: time=2.5, dur=0.6, from=Camera, to=Side by Side",
        "📦 EXPORT START: tracks=Primary(2 clips), Screen(1 clips)",
        "📦 EXPORT START: background.style=frostedGlass, insetPercent=0.05, cornerRadius=24.0, filters=3, "
        "cinematicFilter=nil",
    };
    EXPECT_EQ(exportStartLines(project), expected);

    project.transitionStartLayout = layoutState(Mode::sideBySide, Order::screenOnTop);
    project.cinematicFilterId = "neon_noir_master";
    const std::vector<std::string> lines = exportStartLines(project);
    // The start layout keeps its place as the second line, whether it is nil or set.
    EXPECT_EQ(lines[1], "📦 EXPORT START: transitionStartLayout=Side by Side");
    // Comparing from the field to the end of the text shows that it closes the last line. If the
    // field were absent, substr would throw on the failed search.
    EXPECT_EQ(lines.back().substr(lines.back().find("cinematicFilter=")), "cinematicFilter=neon_noir_master");
}

TEST_F(PiPExporterCompositionTest, TheFirstStagesEndTheExportWithTheirErrors) {
    // This is the one file the cases can read, and its size of 0 by 0 means it has no picture.
    harness.media.add(describedFile("/m/audio.m4a", 10, 0, 0));
    struct Case {
        const char* name;
        std::vector<model::TimelineTrack> tracks;
        ExportFailure expected;
    };
    // The cases tell three failures apart: no primary clip to read at all, a file that opens but
    // holds no picture, and a file that does not open. In the first case the screen's file is not
    // described either, yet the error is about the primary track, so that check comes first.
    const Case cases[] = {
        {"no primary track",
         {trackOf(model::TrackType::screen, {clipOf("/m/a.mov", 0, 5)})},
         ExportFailure::of(ExportError::noVideoTrack)},
        {"an empty primary track",
         {trackOf(model::TrackType::primary, {})},
         ExportFailure::of(ExportError::noVideoTrack)},
        {"a primary source without a picture",
         {trackOf(model::TrackType::primary, {clipOf("/m/audio.m4a", 0, 5)})},
         ExportFailure::noVideoTrackIn("audio.m4a", "/m/audio.m4a")},
        {"a primary source that cannot be read",
         {trackOf(model::TrackType::primary, {clipOf("/m/gone.mov", 0, 5)})},
         ExportFailure::mediaError("The movie could not be exported because \u201cgone.mov\u201d cannot be read. The "
                                   "file could not be found.",
                                   "FileNotFound: /m/gone.mov")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::TimelineProject project;
        project.tracks = c.tracks;
        CapturedLog log;
        // An optional compared with a plain failure is unequal when empty, so a prepare that
        // succeeds by mistake fails here too.
        EXPECT_EQ(prepare(project), c.expected);
        // The project has no layout transitions, and their lines begin differently anyway, so the
        // count is five whatever the case.
        EXPECT_EQ(log.outputContaining("📦 EXPORT START: ").size(), 5u) << "the start lines come first";
        // The colon right after EXPORT sets the later stages' lines apart from the start lines.
        // None may appear, because the export ends before them.
        EXPECT_TRUE(log.outputContaining("📦 EXPORT: ").empty());
    }
}

TEST_F(PiPExporterCompositionTest, FrameAsLargeAsTheLargerOfThePrimarySourceAndTheScreen) {
    // Smaller than the other primary file, so choosing the earliest clip as the source would show
    // in the logged 1920 by 1080.
    harness.media.add(describedFile("/m/early.mov", 10, 1280, 720));
    harness.media.add(describedFile("/m/first.mov", 10, 1920, 1080));
    harness.media.add(describedFile("/m/screen.mov", 10, 2880, 1800));
    model::TimelineProject project;
    // The quality is an upper bound. The longest source side is 2880, so 3840x2160 shrinks by 2880
    // / 3840 = 0.75 to 2880x1620, keeping the quality's proportions and not those of the 2880x1800
    // screen.
    project.quality = model::VideoQuality::uhd4k;
    // The first clip as stored is the primary source, not the earliest.
    project.tracks = {trackOf(model::TrackType::primary, {clipOf("/m/first.mov", 5, 5), clipOf("/m/early.mov", 0, 5)}),
                      trackOf(model::TrackType::screen, {clipOf("/m/screen.mov", 0, 10)})};
    CapturedLog log;
    ASSERT_EQ(prepare(project), std::nullopt);
    EXPECT_EQ(state->primaryAsset.path, "/m/first.mov");
    const std::vector<std::string> expected = {
        "📦 EXPORT: primaryDisplaySize=(1920.0, 1080.0), screenDisplaySize=(2880.0, 1800.0)",
        "📦 EXPORT: quality=3840x2160, capped render size=(2880.0, 1620.0) (source max dim=2880.0)",
    };
    const std::vector<std::string> lines = log.output();
    const auto first = std::find(lines.begin(), lines.end(), expected[0]);
    // This has to be an ASSERT: the next line reads the entry after the match and must not run
    // when there is none.
    ASSERT_NE(first, lines.end());
    // Reading the neighbouring entry shows that the size line directly follows the line with the
    // two source sizes.
    EXPECT_EQ(*(first + 1), expected[1]);
    EXPECT_EQ(state->videoComposition.renderSize, (media::PixelSize{2880, 1620}));
    // One frame lasts a thirtieth of a second.
    EXPECT_EQ(state->videoComposition.frameDuration, (MediaTime{1, 30}));
    EXPECT_EQ(state->compositionPrimaryTrack, 1);
    // No clip has a transition, so the second primary track is not created.
    EXPECT_FALSE(state->compositionTransitionTrack);

    // A screen source that cannot be read is logged as nil and changes nothing else.
    project.tracks[1] = trackOf(model::TrackType::screen, {clipOf("/m/missing-screen.mov", 0, 10)});
    CapturedLog again;
    // The export still fails, but the nil line below is logged first, so the error does not come
    // from the stage that picks the frame size.
    EXPECT_EQ(prepare(project), ExportFailure::mediaError("The movie could not be exported because "
                                                          "\u201cmissing-screen.mov\u201d cannot be read. The file "
                                                          "could not be found.",
                                                          "FileNotFound: /m/missing-screen.mov"));
    EXPECT_EQ(again.outputContaining("screenDisplaySize=nil").size(), 1u);
}

TEST_F(PiPExporterCompositionTest, TransitionClipsAlternateByPositionAndASkippedClipKeepsItsPlace) {
    // /m/missing.mov is left out on purpose. The first stored clip is /m/d.mov, which can be read,
    // so the primary source is found and the export gets past its first stages.
    for (const char* name : {"/m/a.mov", "/m/c.mov", "/m/d.mov"})
        harness.media.add(describedFile(name, 10));
    model::TimelineTrack primary =
        trackOf(model::TrackType::primary, {clipOf("/m/d.mov", 15, 5), clipOf("/m/a.mov", 0, 5),
                                            clipOf("/m/missing.mov", 5, 5), clipOf("/m/c.mov", 10, 5)});
    // Index 2 is the missing clip. Its crossfade alone is enough to bring in the second track for
    // the whole timeline.
    primary.clips[2].transitionIn = model::TransitionType::crossfade;
    model::TimelineProject project;
    project.tracks = {primary};
    ASSERT_EQ(prepare(project), std::nullopt);
    ASSERT_TRUE(state->compositionTransitionTrack);
    EXPECT_EQ(*state->compositionTransitionTrack, 10);
    // Sorted: a (0), missing (5), c (10), d (15); the missing one is skipped without shifting c and d.
    // The picture of a runs on under the crossfade into the missing clip.
    EXPECT_EQ(segmentsOf(1), (std::vector<std::string>{"0.0..5.3 <- 0.0 /m/a.mov", "10.0..15.0 <- 0.0 /m/c.mov"}));
    // In start order d has position 3, and odd positions go to track 10, even ones to track 1. Had
    // the missing clip given up its place, c would land here and d on track 1.
    EXPECT_EQ(segmentsOf(10), (std::vector<std::string>{"15.0..20.0 <- 0.0 /m/d.mov"}));
    ASSERT_EQ(harness.builders->calls.size(), 1u);
    EXPECT_EQ(harness.builders->calls[0].builder, "buildClipTransitionInstructions");
    // The builder is told about all four clips, including the one whose picture was skipped.
    EXPECT_EQ(harness.builders->calls[0].clipCount, 4u);
}

// The ramp lies at the start of the incoming clip: the outgoing clip's picture goes on under it, from
// the pictures its file holds past the shown part, and past the file's end (its last picture held).
// Its sound ends with the clip.
TEST_F(PiPExporterCompositionTest, AnOutgoingPictureRunsOnUnderTheRampAndItsSoundDoesNot) {
    harness.media.add(describedFile("/m/long.mov", 10));
    harness.media.add(describedFile("/m/four.mov", 4));
    harness.media.add(describedFile("/m/next.mov", 10));
    // Shown are 10 - 1 - 5 = 4 s, from 1 s to 5 s of the file, so 5 s of further pictures are left
    // for the ramp.
    model::TimelineClip trimmed = clipOf("/m/long.mov", 0, 4, 1, 10);
    trimmed.trimEnd = 5;
    struct Case {
        const char* name;
        model::TimelineClip outgoing;
        model::TransitionType transition;
        // The expected segment on track 1. It ends at 4 s plus the length of the ramp: 0.3 s for
        // the crossfade, 0.25 s for the slide, 0.2 s for the zoom and nothing for the cut.
        std::string picture;
    };
    const Case cases[] = {
        {"trimmed short of its file, crossfade", trimmed, model::TransitionType::crossfade,
         "0.0..4.3 <- 1.0 /m/long.mov"},
        {"at its file's end, slide", clipOf("/m/four.mov", 0, 4), model::TransitionType::slideLeft,
         "0.0..4.25 <- 0.0 /m/four.mov"},
        {"at its file's end, zoom", clipOf("/m/four.mov", 0, 4), model::TransitionType::zoom,
         "0.0..4.2 <- 0.0 /m/four.mov"},
        {"a cut", clipOf("/m/four.mov", 0, 4), model::TransitionType::cut, "0.0..4.0 <- 0.0 /m/four.mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts exactly where the outgoing clip ends, so whatever lies past 4 s on track 1 is the
        // run-on under the ramp.
        model::TimelineClip incoming = clipOf("/m/next.mov", 4, 3);
        incoming.transitionIn = c.transition;
        model::TimelineProject project;
        project.tracks = {trackOf(model::TrackType::primary, {c.outgoing, incoming})};
        ASSERT_EQ(prepare(project), std::nullopt);
        EXPECT_EQ(segmentsOf(1), std::vector<std::string>{c.picture});
        // The incoming clip is neither moved nor shortened by the ramp. With a cut it goes onto
        // the second track as well.
        EXPECT_EQ(segmentsOf(10), std::vector<std::string>{"4.0..7.0 <- 0.0 /m/next.mov"});
        // The pictures lie on two tracks, but the sound of both clips shares one.
        ASSERT_EQ(state->audioMixInputParameters.size(), 1u);
        // The trimmed clip is the one case with a trim at the start, so this tells which file is
        // playing. The sound stops at 4.0 s in all cases; running on, it would overlap the next
        // clip on the same track.
        const std::string sound =
            c.outgoing.trimStart > 0 ? "0.0..4.0 <- 1.0 /m/long.mov" : "0.0..4.0 <- 0.0 /m/four.mov";
        EXPECT_EQ(segmentsOf(state->audioMixInputParameters[0].trackId),
                  (std::vector<std::string>{sound, "4.0..7.0 <- 0.0 /m/next.mov"}));
    }
}

TEST_F(PiPExporterCompositionTest, ClipsWithoutTransitionsOrInASplitLayoutShareOneTrack) {
    harness.media.add(describedFile("/m/a.mov", 10));
    model::TimelineTrack primary =
        trackOf(model::TrackType::primary, {clipOf("/m/a.mov", 0, 5), clipOf("/m/a.mov", 5, 5, 5)});
    // A transition that would bring in the second track in another layout; both split arrangements
    // have to disregard it.
    primary.clips[1].transitionIn = model::TransitionType::zoom;
    for (const model::Arrangement arrangement : {model::Arrangement::sideBySide, model::Arrangement::stacked}) {
        model::TimelineProject project;
        project.layout.arrangement = arrangement;
        project.tracks = {primary};
        ASSERT_EQ(prepare(project), std::nullopt);
        EXPECT_FALSE(state->usesTransitionTrack);
        EXPECT_EQ(segmentsOf(1), (std::vector<std::string>{"0.0..5.0 <- 0.0 /m/a.mov", "5.0..10.0 <- 5.0 /m/a.mov"}));
    }
    // Both clips take picture and sound from the same file, which still counts as one open.
    EXPECT_EQ(exporter->probeCount(), 1) << "one open per file version and export";
}

TEST_F(PiPExporterCompositionTest, EachClipIsCutToItsTrimsAndToWhatItsFileHolds) {
    harness.media.add(describedFile("/m/ten.mov", 10));
    harness.media.add(describedFile("/m/six.mov", 6));
    harness.media.add(describedFile("/m/short.mov", 1.5));
    struct Case {
        const char* name;
        model::TimelineClip clip;
        std::vector<std::string> segments;
    };
    // The length passed to clipOf is 0 because the expected one comes from sourceDuration less
    // both trims. The end time is set to values that may disagree with it, such as 99 for a clip
    // that ends at 25 s.
    const auto trimmed = [](const std::string& path, double start, double trimStart, double trimEnd,
                            double sourceDuration, double end) {
        model::TimelineClip clip = clipOf(path, start, 0, trimStart, sourceDuration);
        clip.trimEnd = trimEnd;
        clip.endTime = end;  // not consulted
        return clip;
    };
    // With trims, 10 - 2 - 3 = 5 s remain, from 20 to 25 s. A file of 6 s holds 6 - 2 = 4 s past
    // the trim, so the clip ends at 24 s. A start trim of -4 counts as 0 and leaves all 3 s. A
    // start trim of 2 s lies beyond a file of 1.5 s.
    const Case cases[] = {
        {"trims", trimmed("/m/ten.mov", 20, 2, 3, 10, 99), {"20.0..25.0 <- 2.0 /m/ten.mov"}},
        {"the file holds less", trimmed("/m/six.mov", 20, 2, 3, 10, 25), {"20.0..24.0 <- 2.0 /m/six.mov"}},
        {"a negative trim counts as none",
         trimmed("/m/ten.mov", 12.5, -4, 0, 3, 15.5),
         {"12.5..15.5 <- 0.0 /m/ten.mov"}},
        {"a trim past the file's end inserts nothing", trimmed("/m/short.mov", 0, 2, 0, 10, 8), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::TimelineProject project;
        project.tracks = {trackOf(model::TrackType::primary, {c.clip})};
        // The last case passes as well: a primary track that ends up without a segment is not an
        // error at this point.
        ASSERT_EQ(prepare(project), std::nullopt);
        EXPECT_EQ(segmentsOf(1), c.segments);
    }
}

// An unknown length is treated more strictly than an absent file. A later clip whose file is
// absent is skipped in the transition test, but here the second clip ends the export.
TEST_F(PiPExporterCompositionTest, AClipOfUnknownLengthFailsTheExport) {
    harness.media.add(describedFile("/m/a.mov", 10));
    media::AssetInfo unknown = describedFile("/m/unknown.mov", 10);
    // The described 10 s are withdrawn, so nothing tells how much of the file the clip may use.
    unknown.duration = MediaTime::invalid();
    harness.media.add(unknown);
    model::TimelineProject project;
    project.tracks = {trackOf(model::TrackType::primary, {clipOf("/m/a.mov", 0, 5), clipOf("/m/unknown.mov", 5, 5)})};
    EXPECT_EQ(prepare(project), ExportFailure::mediaError("The movie could not be exported because "
                                                          "\u201cunknown.mov\u201d cannot be read. The file is damaged "
                                                          "or incomplete.",
                                                          "DamagedFile: /m/unknown.mov"));
}

TEST_F(PiPExporterCompositionTest, EveryScreenClipGoesOntoTrackTwoAtItsOwnTimeCutAtTheProjectEnd) {
    harness.media.add(describedFile("/m/cam.mov", 30));
    // The transform maps x to 2880 - x, a mirror image across the picture's width. It differs from
    // the identity, so the check further down can tell whether the track took it over.
    for (const char* name : {"/m/a.mov", "/m/b.mov", "/m/c.mov"})
        harness.media.add(describedFile(name, 30, 2880, 1800, true, {-1, 0, 0, 1, 2880, 0}));
    model::TimelineProject project;
    // Stored B, A, C; the project ends at 15 s with the camera.
    project.tracks = {trackOf(model::TrackType::primary, {clipOf("/m/cam.mov", 0, 15)}),
                      trackOf(model::TrackType::screen,
                              {clipOf("/m/b.mov", 5, 4), clipOf("/m/a.mov", 0, 5), clipOf("/m/c.mov", 12, 3, 1)})};
    // The clip still runs to 15 s in the expected segments, since its length comes from its source
    // and not from this field.
    project.tracks[1].clips[2].endTime = 14;  // the project ends with the camera at 15 s
    CapturedLog log;
    ASSERT_EQ(prepare(project), std::nullopt);
    ASSERT_EQ(state->compositionSecondaryTrack, 2);
    // The segments come out in start order although the clips are stored as b, a, c, and the gap
    // from 9 to 12 s stays open.
    EXPECT_EQ(segmentsOf(2), (std::vector<std::string>{"0.0..5.0 <- 0.0 /m/a.mov", "5.0..9.0 <- 0.0 /m/b.mov",
                                                       "12.0..15.0 <- 1.0 /m/c.mov"}));
    // The composition track takes its transform from the screen files.
    EXPECT_EQ(state->composition->track(2)->preferredTransform, (media::AffineTransform{-1, 0, 0, 1, 2880, 0}));
    EXPECT_EQ(state->projectDuration, MediaTime::fromSeconds(15));
    EXPECT_EQ(log.outputContaining("📦 EXPORT: compositionSecondaryTrack=").at(0),
              "📦 EXPORT: compositionSecondaryTrack=trackID=2");

    // A clip longer than the project is cut at its end.
    project.tracks[1].clips = {clipOf("/m/a.mov", 0, 30)};
    // The clip has 30 s of source and an end time of 10 s, yet its segment ends at 15 s: the
    // project's end cuts it, not this field.
    project.tracks[1].clips[0].endTime = 10;
    ASSERT_EQ(prepare(project), std::nullopt);
    EXPECT_EQ(segmentsOf(2), (std::vector<std::string>{"0.0..15.0 <- 0.0 /m/a.mov"}));
}

TEST_F(PiPExporterCompositionTest, ASecondarySourceWithoutPictureGivesNoTrackAndAMissingOneFails) {
    harness.media.add(describedFile("/m/cam.mov", 10));
    // The file can be read but has no picture, which is what separates this half of the test from
    // the second.
    harness.media.add(describedFile("/m/sound.m4a", 10, 0, 0));
    model::TimelineProject project;
    project.layout.arrangement = model::Arrangement::sideBySide;
    project.tracks = {trackOf(model::TrackType::primary, {clipOf("/m/cam.mov", 0, 10)}),
                      trackOf(model::TrackType::secondary, {clipOf("/m/sound.m4a", 0, 10)})};
    CapturedLog log;
    ASSERT_EQ(prepare(project), std::nullopt);
    EXPECT_FALSE(state->compositionSecondaryTrack);
    // The split layout alone does not lead to the multi-track path; it also needs a second picture
    // track.
    EXPECT_FALSE(state->flags.customMultiTrack);
    EXPECT_EQ(log.outputContaining("compositionSecondaryTrack=").at(0), "📦 EXPORT: compositionSecondaryTrack=nil");
    EXPECT_EQ(log.outputContaining("📦 EXPORT: transitions=").at(0),
              "📦 EXPORT: transitions=0, startLayout=nil, secondaryTrack=false, renderSize=(1920.0, 1080.0), "
              "customMultiTrack=false");

    // The same clip now points to a file that is not described, which turns the quiet fallback
    // into an error.
    project.tracks[1].clips[0].sourceURL = model::Url::fileUrl("/m/gone.mov");
    EXPECT_EQ(prepare(project),
              ExportFailure::mediaError("The movie could not be exported because \u201cgone.mov\u201d "
                                        "cannot be read. The file could not be found.",
                                        "FileNotFound: /m/gone.mov"));
    EXPECT_TRUE(state->composition->tracksOfType(composition::MediaType::Audio).empty())
        << "the failure comes before any sound is added";
}

TEST_F(PiPExporterCompositionTest, ACancelledExportStopsBetweenStages) {
    harness.media.add(describedFile("/m/cam.mov", 10));
    model::TimelineProject project;
    project.tracks = {trackOf(model::TrackType::primary, {clipOf("/m/cam.mov", 0, 10)})};
    // Set before prepare starts, with a project and a file that are otherwise valid, so the
    // cancellation is the one reason left for a failure.
    cancelled = true;
    EXPECT_EQ(prepare(project), ExportFailure::of(ExportError::exportCancelled));
}

}  // namespace
}  // namespace glimra::exporter::testing
