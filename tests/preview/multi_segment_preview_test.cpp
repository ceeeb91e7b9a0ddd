/*
 * Checks how buildMultiSegmentPreview cuts the timeline into instructions and what each one
 * carries. Cuts come from layout transitions, share keyframes and track ends, and an instruction
 * that changes over its span holds a second set of layers for its end state. The fixture keeps a
 * composition, a project and the queries; a test changes these and then builds, often more than
 * once. The closing table covers needsMultiSegmentPreview, which decides from the composition and
 * the project whether this kind of preview is called for.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/preview/multi_segment_preview.h"
#include "Glimra/render/shadow_style.h"
#include "tests/preview/preview_composition_fixtures.h"

namespace glimra::preview {
namespace {

using model::LayoutState;
using testing::CapturedLog;
using testing::FakeQueries;
using testing::makeComposition;
using testing::makeProject;
using testing::TrackSpec;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;
using Ids = std::vector<composition::TrackId>;
using Ranges = std::vector<std::pair<double, double>>;

// The tests chain these states: the layout a transition ends in is the one that holds until the
// next transition starts.
const LayoutState kSideBySide{Mode::sideBySide, 0.5, Order::cameraOnTop, false};
const LayoutState kStacked{Mode::vertical, 0.5, Order::screenOnTop, false};
const LayoutState kCamera{Mode::fullscreen, 0.5, Order::cameraOnTop, false};

model::LayoutTransitionSegment transition(double time, double duration, LayoutState from, LayoutState to) {
    model::LayoutTransitionSegment t;
    t.time = time;
    t.duration = duration;
    t.fromLayout = from;
    t.toLayout = to;
    return t;
}

class MultiSegmentPreview : public ::testing::Test {
protected:
    // The keyframe test depends on this arrangement, since share keyframes matter only side by
    // side.
    MultiSegmentPreview() { project.layout.arrangement = model::Arrangement::sideBySide; }

    // Reads the fixture's members at the moment of the call, so a test can change one of them and
    // build again to compare.
    PreviewVideoBuild build(bool verbose = false) {
        return buildMultiSegmentPreview({composition, project, 0, queries, verbose});
    }
    // Turns the instructions into start and end pairs in seconds. Comparing the whole list also
    // catches an extra, missing or misplaced segment, which a check of single entries could miss.
    static Ranges ranges(const PreviewVideoBuild& b) {
        Ranges out;
        for (const auto& i : b.multiTrackInstructions)
            out.emplace_back(i.timeRange.start.seconds(), i.timeRange.end().seconds());
        return out;
    }

    // The member has the same name as the namespace. Code such as composition::validate still
    // works, because a name before the double colon is looked up among namespaces, types and
    // templates and skips variables.
    composition::Composition composition = makeComposition({{1920, 1080}, {1920, 1080}});
    model::TimelineProject project = makeProject(10);
    FakeQueries queries;
};

TEST_F(MultiSegmentPreview, ATransitionGivesThreeSegments) {
    // One second starting at 2 puts cuts at 2 and 3: the old layout holds before, the change runs
    // between them and the new layout holds until 10.
    project.layoutTransitions = {transition(2, 1, kSideBySide, kStacked)};
    CapturedLog log;
    const PreviewVideoBuild b = build();
    EXPECT_EQ(ranges(b), (Ranges{{0, 2}, {2, 3}, {3, 10}}));
    const auto& in = b.multiTrackInstructions;
    // Only a segment that changes has end layers; the steady ones before and after it leave them
    // unset.
    EXPECT_FALSE(in[0].transitionToLayers);
    ASSERT_TRUE(in[1].transitionToLayers);
    EXPECT_FALSE(in[2].transitionToLayers);
    // The transition morphs from the side-by-side panels to the stacked ones of the end state.
    EXPECT_EQ(in[1].trackLayers, in[0].trackLayers);
    EXPECT_EQ(*in[1].transitionToLayers, in[2].trackLayers);
    // Here the panels are filled by their video instead of fitted. The first layer is the camera,
    // and the look goes on it.
    EXPECT_FALSE(in[0].trackLayers[0].useAspectFit);
    EXPECT_TRUE(in[0].trackLayers[0].isFilterTarget);
    EXPECT_EQ(b.videoComposition.renderSize, (media::PixelSize{1280, 720}));
    EXPECT_TRUE(b.videoComposition.hasCustomCompositor());
    EXPECT_TRUE(composition::validate(b.videoComposition, composition));
    // One line per segment, whatever the verbose switch says.
    const auto lines = log.output();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "🎬 SEGMENT[0]: 0.00–2.00s layout=Side by Side");
    // Compared as a prefix, because the panel coordinates that follow are not pinned down here.
    EXPECT_EQ(lines[1].rfind("🎬 SEGMENT[1]: 2.00–3.00s layout=Side by Side TRANSITION → Stacked fromCam=(", 0), 0u);
    EXPECT_EQ(lines[2], "🎬 SEGMENT[2]: 3.00–10.00s layout=Stacked");
}

TEST_F(MultiSegmentPreview, TransitionsAtTheEdgesLeaveNoEmptySegments) {
    // The first transition starts at 0 and the second ends at 10, so the steady pieces before and
    // after them would have no length. They must be dropped, leaving three segments and not five.
    project.layoutTransitions = {transition(0, 1, kSideBySide, kStacked), transition(9, 1, kStacked, kCamera)};
    EXPECT_EQ(ranges(build()), (Ranges{{0, 1}, {1, 9}, {9, 10}}));
}

TEST_F(MultiSegmentPreview, AProjectLongerThanItsCompositionIsCutAtTheCompositionsEnd) {
    composition = makeComposition({{1920, 1080, 8}, {1920, 1080, 8}});
    // The second transition starts 0.00005 seconds before the 8 second end. A piece that short is
    // left out, so the list stops at 7 to 8 and the camera layout never appears.
    project.layoutTransitions = {transition(6, 1, kSideBySide, kStacked), transition(7.99995, 1, kStacked, kCamera)};
    const PreviewVideoBuild b = build();
    EXPECT_EQ(ranges(b), (Ranges{{0, 6}, {6, 7}, {7, 8}}));
    // Confirms that the last segment still shows the end state of the first transition.
    EXPECT_EQ(b.multiTrackInstructions.back().trackLayers, b.multiTrackInstructions[1].transitionToLayers.value());
    // A transition running past the end stops there.
    project.layoutTransitions = {transition(7.5, 1, kSideBySide, kStacked)};
    EXPECT_EQ(ranges(build()), (Ranges{{0, 7.5}, {7.5, 8}}));
}

TEST_F(MultiSegmentPreview, TheLastInstructionEndsAtTheCompositionsDuration) {
    // The first track runs half a second longer than the 10 second project, so an instruction list
    // that stopped at the project's end would fall short of the composition.
    composition = makeComposition({{1920, 1080, 10.5}, {1920, 1080, 10}});
    project.layoutTransitions = {transition(2, 1, kSideBySide, kStacked)};
    const PreviewVideoBuild b = build();
    // Compares the exact media time, not seconds as a double, so a rounding difference at the end
    // would show.
    EXPECT_EQ(b.multiTrackInstructions.back().timeRange.end(), composition.duration());
    EXPECT_TRUE(composition::validate(b.videoComposition, composition));
}

TEST_F(MultiSegmentPreview, TrackEndsCutSegmentsAndReleaseTheEndedTrack) {
    composition = makeComposition({{1920, 1080, 10}, {1920, 1080, 8}});
    // The transition spans 7 to 9 and the second track ends at 8, inside it. That adds a cut at 8
    // and gives four segments.
    project.layoutTransitions = {transition(7, 2, kSideBySide, kStacked)};
    const PreviewVideoBuild b = build();
    EXPECT_EQ(ranges(b), (Ranges{{0, 7}, {7, 8}, {8, 9}, {9, 10}}));
    const auto& in = b.multiTrackInstructions;
    EXPECT_TRUE(in[1].transitionToLayers);
    EXPECT_FALSE(in[2].transitionToLayers);  // the transition stays on the first piece
    // Both tracks are required while both have frames. From 8 on only track 1 is named, so the
    // compositor does not wait for a source that has ended.
    EXPECT_EQ(in[1].requiredSourceTrackIDs, (Ids{1, 2}));
    EXPECT_EQ(in[2].requiredSourceTrackIDs, (Ids{1}));
    EXPECT_EQ(in[3].requiredSourceTrackIDs, (Ids{1}));
    // An end within 0.01 s of a boundary cuts nothing.
    composition = makeComposition({{1920, 1080, 10}, {1920, 1080, 7.005}});
    EXPECT_EQ(ranges(build()), (Ranges{{0, 7}, {7, 9}, {9, 10}}));
}

TEST_F(MultiSegmentPreview, ShareKeyframesCutTheSideBySideTimeline) {
    project.sideBySideRatioAutomationEnabled = true;
    // The keyframes are out of order and one has no valid time. The expected cuts at 3 and 6 need
    // the list sorted and the NaN entry dropped, since NaN compares false with everything and
    // would upset a sort.
    project.sideBySideRatioKeyframes = {{Uuid::random(), 6, 0.7},
                                        {Uuid::random(), std::numeric_limits<double>::quiet_NaN(), 0.5},
                                        {Uuid::random(), 3, 0.3}};
    // Stands in for the interpolated share: 0.3 up to 3 seconds, 0.7 from 6, and a straight line
    // between. At 4.5 it gives 0.3 + 1.5 * 0.4 / 3 = 0.5.
    queries.shareAt = [](double t) { return t <= 3 ? 0.3 : t >= 6 ? 0.7 : 0.3 + (t - 3) * 0.4 / 3; };
    const PreviewVideoBuild b = build();
    EXPECT_EQ(ranges(b), (Ranges{{0, 3}, {3, 6}, {6, 10}}));
    const auto& in = b.multiTrackInstructions;
    // Before the first keyframe and after the last the share is constant, so those segments are
    // steady. Only the piece between the keyframes moves.
    EXPECT_FALSE(in[0].transitionToLayers);
    ASSERT_TRUE(in[1].transitionToLayers);
    EXPECT_FALSE(in[2].transitionToLayers);
    // The share grows from 0.3 to 0.7: the camera panel widens to where the next segment starts.
    EXPECT_LT(in[1].trackLayers[0].targetRect.size.width, (*in[1].transitionToLayers)[0].targetRect.size.width);
    EXPECT_EQ(*in[1].transitionToLayers, in[2].trackLayers);
    // The arrangement is side by side at both ends, so the shadow does not change while the panels
    // do.
    EXPECT_EQ(in[1].transitionToPanelShadow, in[1].panelShadow);
}

TEST_F(MultiSegmentPreview, SharedValuesAndShadows) {
    project.layout.panelShadow = true;
    // Taking the id from the catalog keeps the test valid whatever looks it holds, as long as
    // there is one.
    project.cinematicFilterId = render::CinematicFilter::catalog().front().id;
    project.filterIntensity = 0.4f;
    model::EffectSegment blur;
    blur.effectType = model::EffectType::blur;
    project.effectSegments = {blur};
    project.background.style = model::VideoBackground::BackgroundStyle::solid;
    // Ends in the fullscreen camera, so one build shows both kinds of shadow and the change from
    // one to the other.
    project.layoutTransitions = {transition(2, 1, kSideBySide, kCamera)};
    const PreviewVideoBuild b = build();
    const auto& in = b.multiTrackInstructions;
    ASSERT_EQ(in.size(), 3u);
    // Side by side casts the panel shadow; the fullscreen camera, inset on the background, the
    // background's own, as the export casts them.
    const model::Size canvas = queries.renderSize;
    EXPECT_TRUE(in[0].panelShadow);
    EXPECT_EQ(in[0].shadowStyle, render::panelShadowStyle(canvas));
    EXPECT_TRUE(in[1].transitionToPanelShadow);
    EXPECT_EQ(in[1].transitionToShadowStyle, render::backgroundShadowStyle(project.background, canvas));
    EXPECT_TRUE(in[2].panelShadow);
    EXPECT_EQ(in[2].shadowStyle, render::backgroundShadowStyle(project.background, canvas));
    // Look, effects, quality and background belong to the whole project, so they must be repeated
    // on each segment. A segment without them would make the picture jump at a cut.
    for (const auto& i : in) {
        ASSERT_TRUE(i.cinematicFilter);
        EXPECT_FLOAT_EQ(static_cast<float>(i.filterIntensity), 0.4f);
        EXPECT_EQ(i.activeEffects, project.effectSegments);
        EXPECT_EQ(i.renderQuality, render::FilterRenderQuality::realtimePreview);
        ASSERT_TRUE(i.background);
        EXPECT_EQ(i.background->style, model::VideoBackground::BackgroundStyle::solid);
    }
    // With the background's shadow off, or no background, the fullscreen camera casts none.
    project.background.shadowEnabled = false;
    EXPECT_FALSE(build().multiTrackInstructions[2].panelShadow);
    project.background.style = model::VideoBackground::BackgroundStyle::none;
    EXPECT_FALSE(build().multiTrackInstructions[2].panelShadow);
}

TEST_F(MultiSegmentPreview, StartLayoutIsHeldInRangeAndRecordedForTheOverlay) {
    LayoutState start = kStacked;
    // Outside the allowed range on purpose; the expected panel position below is worked out from
    // 0.8.
    start.stackRatio = 0.9;
    project.transitionStartLayout = start;
    project.layoutTransitions = {transition(4, 1, start, kSideBySide)};
    queries.renderSize = {720, 1280};
    const PreviewVideoBuild b = build();
    ASSERT_TRUE(b.previewSizes);
    EXPECT_EQ(b.previewSizes->renderSize, (model::Size{720, 1280}));
    EXPECT_EQ(b.previewSizes->cameraSize, (model::Size{1920, 1080}));
    // The first segment's stacked panels at ratio 0.8: the screen's slot is 0.8 of the height.
    ASSERT_EQ(b.panelLayout.kind, PanelLayoutChange::Kind::set);
    ASSERT_EQ(b.panelLayout.layout.panels.size(), 2u);
    // The height left after two margins and the gap is 1280 - 57.6 - 25.6 = 1196.8, and 0.8 of it
    // is 957.44. The 16:9 screen is 662.4 wide and 372.6 high, so centring it gives 28.8 + 292.42
    // = 321.22.
    const double slot = 0.8 * (1280 - 2 * 28.8 - 25.6);
    EXPECT_NEAR(b.panelLayout.layout.panels[1].rect.origin.y, 28.8 + (slot - 372.6) / 2, 1e-6);
}

TEST_F(MultiSegmentPreview, VerboseSummaryAndTheFallbackForOneTrack) {
    project.layoutTransitions = {transition(2, 1, kSideBySide, kStacked)};
    CapturedLog log;
    build(true);
    // The lines for the single segments are in the log as well, so the summary is picked out by
    // its text.
    const auto lines = log.outputContaining("Built multi-segment");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "🎬 Built multi-segment preview: 3 segments, renderSize=(1280.0, 720.0)");
    EXPECT_EQ(log.outputContaining("  [1] 2.00–3.00s: Side by Side→Stacked").size(), 1u);

    // With one track there are no two panels to arrange. The build falls back to a plain
    // composition and records no preview sizes, even though the transition is still set.
    composition = makeComposition({{1280, 720}});
    const PreviewVideoBuild one = build();
    EXPECT_FALSE(one.videoComposition.hasCustomCompositor());
    EXPECT_FALSE(one.previewSizes);
}

TEST(NeedsMultiSegmentPreview, Table) {
    const auto two = makeComposition({{1920, 1080}, {1920, 1080}});
    const auto one = makeComposition({{1920, 1080}});
    model::PiPSegment pip;
    pip.endTime = 1;
    // Two tracks are needed in any case. Then a transition is enough unless picture in picture is
    // shown; without one it takes side by side, automation switched on and two keyframes, since a
    // single keyframe never changes the share.
    struct Case {
        const char* name;
        bool twoTracks;
        bool transitions;
        bool pipShown;
        bool automation;
        size_t keyframes;
        model::Arrangement arrangement;
        bool expected;
    } cases[] = {
        {"transitions", true, true, false, false, 0, model::Arrangement::fullscreen, true},
        {"one track", false, true, false, false, 0, model::Arrangement::fullscreen, false},
        {"picture in picture", true, true, true, false, 0, model::Arrangement::fullscreen, false},
        {"share keyframes", true, false, false, true, 2, model::Arrangement::sideBySide, true},
        {"one keyframe", true, false, false, true, 1, model::Arrangement::sideBySide, false},
        {"automation off", true, false, false, false, 2, model::Arrangement::sideBySide, false},
        {"keyframes but stacked", true, false, false, true, 2, model::Arrangement::stacked, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::TimelineProject project = makeProject(10);
        if (c.transitions)
            project.layoutTransitions = {transition(2, 1, kSideBySide, kStacked)};
        project.pipOverlayEnabled = c.pipShown;
        if (c.pipShown)
            project.pipSegments = {pip};
        project.sideBySideRatioAutomationEnabled = c.automation;
        // Adds default keyframes, because in these rows their number decides and not their times
        // or values.
        project.sideBySideRatioKeyframes.resize(c.keyframes);
        project.layout.arrangement = c.arrangement;
        EXPECT_EQ(needsMultiSegmentPreview(c.twoTracks ? two : one, project), c.expected);
    }
}

}  // namespace
}  // namespace glimra::preview
