/*
 * Runs sound and broken builds through validatePreviewVideoComposition and checks which of three
 * results comes out: the build itself, the fill composition in its place, or no video composition,
 * so that the bare composition plays. The broken build carries a size and a panel change that the
 * fallback does not produce, which lets a test tell the two apart. The last test calls the
 * fallback's frame handler directly and compares its pixels with an untouched frame. A log capture
 * has to exist before the call whose lines it reads.
 */
#include <gtest/gtest.h>

#include "Glimra/preview/fill_compositions.h"
#include "Glimra/preview/preview_video_validation.h"
#include "tests/preview/preview_composition_fixtures.h"
#include "tests/support/media_fixtures.h"

namespace glimra::preview::testing {
namespace {

// The handler tests need an id that the look lookup finds; with an unknown one the expected
// handlers would be absent and the pixels would stay unchanged.
constexpr const char* kKnownLook = "silver_rich_master";

// A build whose only instruction names a track the composition does not have.
PreviewVideoBuild brokenBuild(const PreviewBuildInput& input) {
    PreviewVideoBuild build = buildSimpleVideoComposition(input);
    // No other size in these tests is 640 by 360, so a result of 1280 by 720 proves that the
    // broken build was replaced and not just passed on.
    build.videoComposition.renderSize = {640, 360};
    // The range covers the whole project, so for a project with a length the fault lies in the
    // layer alone: it names track 9, while the compositions given to this helper have one track or
    // none.
    build.videoComposition.instructions = {{wholeProjectRange(input.project), {composition::LayerInstruction(9)}}};
    // A set change, even with an empty layout, differs from the clear change that the fallback
    // must publish. Without it the panel checks could not show that the value was replaced.
    build.panelLayout = PanelLayoutChange::set({});
    return build;
}

// A filter segment may be given no look at all, which is how the handler test builds a layer that
// must be ignored.
model::EffectSegment effect(model::EffectType type, double start, double end, std::optional<std::string> look) {
    model::EffectSegment segment;
    segment.effectType = type;
    segment.startTime = start;
    segment.endTime = end;
    segment.filterId = std::move(look);
    return segment;
}

// Walks the width and height of the first frame and reads the second at the same coordinates, so
// both need the same size. It stops at the first difference.
bool samePixels(const graphics::Frame& a, const graphics::Frame& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

TEST(PreviewVideoValidationTest, AValidBuildIsInstalledAsItIs) {
    const composition::Composition c = makeComposition({{1920, 1080, 10}, {1280, 720, 10}});
    const model::TimelineProject project = makeProject(10);
    FakeQueries queries;
    const PreviewBuildInput input{c, project, 0, queries};
    PreviewVideoBuild build = buildFullscreenTwoTrackComposition(input, model::VideoLayout::StackOrder::cameraOnTop,
                                                                 /*showPiP=*/true);
    // Filled in by hand so that the last check compares a real value. The render size and panel
    // change must come through unchanged as well.
    build.previewSizes = PreviewSourceSizes{{1280, 720}, {1920, 1080}, {1280, 720}};
    const ValidatedVideoComposition validated = validatePreviewVideoComposition(input, build);
    ASSERT_TRUE(validated.videoComposition.has_value());
    EXPECT_EQ(validated.videoComposition->instructions.front().layers.size(), 2u);
    // The build holds its size in whole pixels and the result holds it in doubles, hence the
    // conversion before comparing.
    EXPECT_EQ(validated.renderSize, (model::Size{double(build.videoComposition.renderSize.width),
                                                 double(build.videoComposition.renderSize.height)}));
    EXPECT_EQ(validated.panelLayout, build.panelLayout);
    EXPECT_EQ(validated.previewSizes, build.previewSizes);
}

// An invalid build falls back to the fill composition; the look or a filter layer comes back
// through the frame handler, an unknown look alone does not. Without verbose logs nothing prints.
TEST(PreviewVideoValidationTest, AnInvalidBuildFallsBackToTheFillComposition) {
    const composition::Composition c = makeComposition({{1920, 1080, 10}});
    struct Case {
        const char* name;
        std::optional<std::string> look;
        std::vector<model::EffectSegment> effects;
        bool handler;
    };
    // The look can come from the project or from a filter layer, and either one gives the fallback
    // a handler. An id that is not found and a blur segment both give none, so the frames then
    // pass through without a per-frame call.
    const Case cases[] = {
        {"known look", kKnownLook, {}, true},
        {"filter layer", std::nullopt, {effect(model::EffectType::filter, 0, 1, kKnownLook)}, true},
        {"unknown look", "no_such_look", {}, false},
        {"blur only", std::nullopt, {effect(model::EffectType::blur, 0, 1, std::nullopt)}, false},
    };
    for (const Case& c2 : cases) {
        SCOPED_TRACE(c2.name);
        model::TimelineProject project = makeProject(10);
        project.cinematicFilterId = c2.look;
        project.effectSegments = c2.effects;
        FakeQueries queries;
        const PreviewBuildInput input{c, project, 0, queries};
        CapturedLog log;
        const ValidatedVideoComposition validated = validatePreviewVideoComposition(input, brokenBuild(input));
        EXPECT_TRUE(log.output().empty());
        ASSERT_TRUE(validated.videoComposition.has_value());
        // The fill composition on the canvas.
        EXPECT_EQ(validated.renderSize, queries.renderSize);
        // The canvas size in whole pixels, where the broken build had 640 by 360.
        EXPECT_EQ(validated.videoComposition->renderSize, (media::PixelSize{1280, 720}));
        EXPECT_EQ(validated.videoComposition->frameDuration, (MediaTime{1, 30}));
        // An unset handler converts to false, so this compares whether one is present, not what it
        // does.
        EXPECT_EQ(static_cast<bool>(validated.videoComposition->filterHandler), c2.handler);
        EXPECT_EQ(validated.panelLayout, PanelLayoutChange::clear());
        EXPECT_EQ(validated.previewSizes, std::nullopt);
    }
}

// When the fill composition cannot play either (a project without length gives no instruction
// range), the composition plays raw at its first track's oriented size.
TEST(PreviewVideoValidationTest, RawPlaybackWhenTheFallbackIsInvalidToo) {
    struct Case {
        const char* name;
        std::vector<TrackSpec> tracks;
        model::Size expected;
    };
    const Case cases[] = {
        {"quarter turn", {{1920, 1080, 10, quarterTurn(1080)}}, {1080, 1920}},
        {"no video track", {}, {1920, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const composition::Composition comp = makeComposition(c.tracks);
        // Zero length makes the fallback fail as well: its instruction would span the whole
        // project, which here is an empty range.
        const model::TimelineProject project = makeProject(0);
        FakeQueries queries;
        const PreviewBuildInput input{comp, project, 0, queries, /*verbose=*/true};
        CapturedLog log;
        const ValidatedVideoComposition validated = validatePreviewVideoComposition(input, brokenBuild(input));
        EXPECT_EQ(validated.videoComposition, std::nullopt);
        EXPECT_EQ(validated.renderSize, c.expected);
        EXPECT_EQ(validated.panelLayout, PanelLayoutChange::clear());
        // Exactly one line is expected, and the input is verbose because the quiet path prints
        // nothing to count.
        EXPECT_EQ(
            log.outputContaining("❌ Fallback videoComposition still invalid, using raw composition playback").size(),
            1u);
    }
}

TEST(PreviewVideoValidationTest, VerboseDiagnosticsDescribeTheBuild) {
    const composition::Composition c = makeComposition({{1920, 1080, 10}});
    model::TimelineProject project = makeProject(10);
    FakeQueries queries;
    const PreviewBuildInput input{c, project, 0, queries, /*verbose=*/true};
    const PreviewVideoBuild build = brokenBuild(input);
    CapturedLog log;
    (void)validatePreviewVideoComposition(input, build);
    // The numbers are those of the broken build before it is replaced, as the 640 by 360 size
    // shows. The required track list is empty although the instruction has a layer for track 9,
    // because brokenBuild fills in only the layers.
    const std::vector<std::string> expected = {
        "🎬 PREVIEW BUILD: transitions=false, filter=nil, intensity=1.0, customCompositor=false, instructions=1",
        "🔍 VALIDATION: compositionDuration=10.0s, videoTracks=1, renderSize=(640.0, 360.0), instructions=1",
        "🔍   track[0]: trackID=1, timeRange=0.0\u201310.0s, naturalSize=(1920.0, 1080.0)",
        "🔍   instruction[0]: timeRange=0.0\u201310.0s, requiredTrackIDs=[], hasTransition=false",
    };
    const std::vector<std::string> lines = log.output();
    ASSERT_GE(lines.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), expected);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The error's own wording is left open.
    EXPECT_EQ(lines[4].rfind("🔍 VALIDATION ERROR: ", 0), 0u);
    EXPECT_EQ(lines[5], "⚠️ Preview videoComposition invalid, falling back to simple composition");
}

// A filter layer shows from its start (included) to its end (excluded); layers without a known look
// and other kinds of effect leave the frame alone.
TEST(PreviewVideoValidationTest, FallbackHandlerAppliesFilterLayersInsideTheirSpan) {
    // Only the first segment should change a frame, and only from 1 to 2 seconds. The other three
    // cover 0 to 3 seconds, so if one of them were applied, the frames at 0.5 and 2.0 would differ
    // from the original and the test would fail.
    const composition::FrameFilterHandler handler = makeFallbackFilterHandler(
        std::nullopt, 1.0f,
        {effect(model::EffectType::filter, 1, 2, kKnownLook), effect(model::EffectType::blur, 0, 3, std::nullopt),
         effect(model::EffectType::filter, 0, 3, std::nullopt), effect(model::EffectType::filter, 0, 3, "nope")});
    const graphics::Frame original = glimra::testing::makeTestFrame(64, 48, 0);
    struct Case {
        double time;
        bool filtered;
    };
    for (const Case c : {Case{0.5, false}, Case{1.0, true}, Case{1.99, true}, Case{2.0, false}}) {
        SCOPED_TRACE(c.time);
        // Built anew for each time, so that a handler that writes into its input cannot carry a
        // change over to the next case or into the original.
        graphics::Frame frame = glimra::testing::makeTestFrame(64, 48, 0);
        const graphics::Frame shown = handler(frame, MediaTime::fromSeconds(c.time));
        EXPECT_EQ(shown.width(), 64);
        EXPECT_EQ(shown.height(), 48);
        EXPECT_EQ(!samePixels(shown, original), c.filtered);
    }

    // The project's look applies at every time.
    const composition::FrameFilterHandler looked =
        makeFallbackFilterHandler(render::cinematicFilterById(kKnownLook), 1.0f, {});
    EXPECT_FALSE(samePixels(looked(glimra::testing::makeTestFrame(64, 48, 0), MediaTime::fromSeconds(7)), original));
}

}  // namespace
}  // namespace glimra::preview::testing
