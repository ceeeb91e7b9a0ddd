// The compositor plan: layout segments, camera-size cuts, the layers of each segment and its end
// state, and the printed description.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/export/multi_segment_export.h"
#include "Glimra/preview/multi_segment_preview.h"
#include "Glimra/render/shadow_style.h"
#include "tests/preview/preview_composition_fixtures.h"

namespace glimra::exporter {
namespace {

using model::LayoutState;
using model::Rect;
using preview::testing::CapturedLog;
using preview::testing::makeComposition;
using preview::testing::makeProject;
using preview::testing::seconds;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;

const LayoutState kSideBySide{Mode::sideBySide, 0.6, Order::cameraOnTop, false};
const LayoutState kStacked{Mode::vertical, 0.6, Order::screenOnTop, false};
const LayoutState kCamera{Mode::fullscreen, 0.6, Order::cameraOnTop, false};

// Each transition claims kCamera as its start, whatever the segment before it shows. A test that
// needs the plan to begin in that state has to set transitionStartLayout as well.
model::LayoutTransitionSegment transition(double time, double duration, LayoutState to) {
    model::LayoutTransitionSegment t;
    t.time = time;
    t.duration = duration;
    t.fromLayout = kCamera;
    t.toLayout = to;
    return t;
}

model::SideBySideCameraSizeKeyframe key(double time, double ratio) {
    model::SideBySideCameraSizeKeyframe k;
    k.time = time;
    k.ratio = ratio;
    return k;
}

// Keeps only the start and end of each segment, in seconds. The tests compare these doubles
// exactly, so a cut asked for at 5 has to come out as 5 and not merely near it.
std::vector<std::pair<double, double>> spans(const std::vector<ExportLayoutSegment>& segments) {
    std::vector<std::pair<double, double>> out;
    for (const auto& s : segments)
        out.emplace_back(s.start, s.end);
    return out;
}

class MultiSegment : public ::testing::Test {
protected:
    // Track 1 goes in as the camera and track 2 as the screen. The duration is passed on its own
    // and need not match the project's 60 seconds, which lets a test ask for a plan of length 0.
    std::vector<render::GlimraMultiTrackInstruction> build(double duration = 60) {
        return buildMultiSegmentExport(project, *c.track(1), *c.track(2), {1920, 1080}, duration);
    }
    composition::Composition c = makeComposition({{1920, 1080}, {1920, 1080}});
    model::TimelineProject project = makeProject(60);
    CapturedLog log;
};

TEST_F(MultiSegment, OneInstructionWithoutTransitionsOrAutomation) {
    project.transitionStartLayout = kStacked;  // ignored without transitions
    // The project's own layout decides the single segment here. The printed base layout and the
    // segment's title both say side by side, although the start layout above is a vertical one.
    project.layout.arrangement = model::Arrangement::sideBySide;
    const auto list = build();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].timeRange, (MediaTimeRange{seconds(0), seconds(60)}));
    // A segment that holds still has no transitionToLayers; one that moves carries the layers it
    // ends with there.
    EXPECT_FALSE(list[0].transitionToLayers);
    EXPECT_EQ(list[0].renderQuality, render::FilterRenderQuality::realtimePreview);
    EXPECT_FALSE(list[0].cinematicFilter);
    ASSERT_EQ(list[0].trackLayers.size(), 2u);
    EXPECT_TRUE(list[0].trackLayers[0].isFilterTarget);
    EXPECT_FALSE(list[0].trackLayers[0].useAspectFit);
    // The whole output is compared, so the order of the lines, the two decimals of the times and
    // the single decimal of the sizes are all fixed here. Any further line printed by the builder
    // fails this check.
    EXPECT_EQ(log.output(), (std::vector<std::string>{
                                "📦 buildMultiSegmentExport: cameraSize=(1920.0, 1080.0), screenSize=(1920.0, 1080.0), "
                                "renderSize=(1920.0, 1080.0)",
                                "📦 buildMultiSegmentExport: cameraTrack.naturalSize=(1920.0, 1080.0), "
                                "screenTrack.naturalSize=(1920.0, 1080.0)",
                                "📦 buildMultiSegmentExport: cameraTrack.trackID=1, screenTrack.trackID=2",
                                "📦 buildMultiSegmentExport: baseLayout=Side by Side (mode=sideBySide, showPiP=false, "
                                "stackOrder=screenOnTop)",
                                "📦 buildMultiSegmentExport: 1 segments:",
                                "📦   [0] 0.00–60.00s: Side by Side",
                                "🎬 Built multi-segment export: 1 segments, renderSize=(1920.0, 1080.0)",
                            }));
}

TEST_F(MultiSegment, TransitionSegmentCarriesTheTargetLayers) {
    // A transition at 10 lasting 2 seconds cuts the 60 seconds into three segments: [0, 10), [10,
    // 12) and [12, 60).
    project.layoutTransitions = {transition(10, 2, kSideBySide)};
    project.transitionStartLayout = kCamera;
    const auto list = build();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].timeRange, (MediaTimeRange{seconds(10), seconds(2)}));
    // Starts as the camera alone (the screen a zero rect, still listed), ends side by side.
    EXPECT_EQ(list[1].trackLayers[1].targetRect, Rect{});
    // The shadow is settled separately for each end of a segment: none for the camera alone, one
    // for the two panels it ends with.
    EXPECT_FALSE(list[1].panelShadow);
    ASSERT_TRUE(list[1].transitionToLayers);
    EXPECT_GT((*list[1].transitionToLayers)[1].targetRect.size.width, 0);
    EXPECT_TRUE(list[1].transitionToPanelShadow);
    // Both tracks are required although the screen's rect starts out as zero, because the segment
    // ends with the screen in view.
    EXPECT_EQ(list[1].requiredSourceTrackIDs, (std::vector<composition::TrackId>{1, 2}));
    // The static segment takes over exactly the layers the transition ended with, so nothing jumps
    // at 12 seconds.
    EXPECT_EQ(list[2].trackLayers, *list[1].transitionToLayers);
    EXPECT_EQ(log.outputContaining("[1] 10.00–12.00s: Camera → Side by Side").size(), 1u);
}

TEST_F(MultiSegment, SegmentsOfTheTimeline) {
    struct Case {
        const char* name;
        std::vector<model::LayoutTransitionSegment> transitions;
        std::vector<model::SideBySideCameraSizeKeyframe> keyframes;
        double duration;
        std::vector<std::pair<double, double>> expected;
    };
    // A transition that touches 0 or the end leaves no static segment on that side, and a duration
    // of 0 still gives one segment, 0.001 seconds long. With a transition over [10, 12), the key
    // at 11 cuts nothing while those at 5 and 30 split the static spans. Keys at 0.0005 and
    // 59.9995 lie half a millisecond from an edge and are passed over.
    const Case cases[] = {
        {"at 0 and at the end",
         {transition(0, 2, kStacked), transition(58, 2, kCamera)},
         {},
         60,
         {{0, 2}, {2, 58}, {58, 60}}},
        {"duration 0", {}, {}, 0, {{0, 0.001}}},
        {"keyframes cut static spans only",
         {transition(10, 2, kSideBySide)},
         {key(5, 0.2), key(11, 0.5), key(30, 0.8)},
         60,
         {{0, 5}, {5, 10}, {10, 12}, {12, 30}, {30, 60}}},
        {"equal keyframes leave an empty piece", {}, {key(20, 0.2), key(20, 0.6)}, 60, {{0, 20}, {20, 20}, {20, 60}}},
        {"keyframes near the edges cut nothing", {}, {key(0.0005, 0.2), key(59.9995, 0.6)}, 60, {{0, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project.layoutTransitions = c.transitions;
        // Automation is on in every case, so the cases with an empty keyframe list also show that
        // the switch by itself cuts nothing.
        project.sideBySideRatioAutomationEnabled = true;
        project.sideBySideRatioKeyframes = c.keyframes;
        EXPECT_EQ(spans(exportLayoutSegments(project, c.duration)), c.expected);
    }
    // The empty piece prints but gets no instruction, and the list still tiles.
    project.layoutTransitions.clear();
    project.sideBySideRatioKeyframes = {key(20, 0.2), key(20, 0.6)};
    const auto list = build();
    ASSERT_EQ(list.size(), 2u);
    // The segments are [0, 20), an empty one at 20 and [20, 60). Dropping the empty one must leave
    // neither a gap nor an overlap, so the second instruction starts where the first ends.
    EXPECT_EQ(list[1].timeRange.start, list[0].timeRange.end());
    EXPECT_EQ(log.outputContaining("🎬 Built multi-segment export: 3 segments").size(), 1u);
    // The shortest segment, 0.001 seconds, is 0.6 of a tick at 600 ticks a second. Its range comes
    // out one whole tick long and not empty.
    EXPECT_EQ(build(0).at(0).timeRange, (MediaTimeRange{seconds(0), MediaTime{1, 600}}));
}

TEST_F(MultiSegment, ChangingShareEndsSideBySideSegmentsOnly) {
    project.sideBySideRatioAutomationEnabled = true;
    // The keys cut at 10 and 20. The share holds still up to 10, so the first segment has no end
    // state; from 10 to 20 it grows from 0.3 to 0.7, so the second one ends with a wider camera
    // panel.
    project.sideBySideRatioKeyframes = {key(10, 0.3), key(20, 0.7)};
    project.layout.arrangement = model::Arrangement::sideBySide;
    const auto sideBySide = build();
    ASSERT_EQ(sideBySide.size(), 3u);
    EXPECT_FALSE(sideBySide[0].transitionToLayers);
    ASSERT_TRUE(sideBySide[1].transitionToLayers);
    EXPECT_LT(sideBySide[1].trackLayers[0].targetRect.size.width,
              (*sideBySide[1].transitionToLayers)[0].targetRect.size.width);
    // Both ends are side by side, so only the panel widths change and the shadow stays as it is.
    EXPECT_EQ(sideBySide[1].transitionToPanelShadow, sideBySide[1].panelShadow);
    project.layout.arrangement = model::Arrangement::stacked;
    // The same keyframes give no end state once the panels are stacked.
    for (const auto& i : build())
        EXPECT_FALSE(i.transitionToLayers);
}

TEST_F(MultiSegment, ProjectWideValues) {
    // An id that matches no look leaves the filter empty without failing the build, and the
    // intensity is passed on all the same.
    project.cinematicFilterId = "no-such-look";
    project.filterIntensity = 0.25f;
    project.effectSegments.resize(2);
    project.pipOverlayEnabled = true;
    project.pipSegments.resize(1);  // the segments draw their own inset: the base layout shows none
    const auto list = build();
    EXPECT_FALSE(list[0].cinematicFilter);
    // 0.25 has an exact float form, so the float setting and the double literal compare equal;
    // 0.3f would not equal 0.3.
    EXPECT_EQ(list[0].filterIntensity, 0.25);
    EXPECT_EQ(list[0].activeEffects.size(), 2u);
    EXPECT_FALSE(list[0].panelShadow);
    EXPECT_EQ(list[0].trackLayers[1].targetRect.size.width, 0);
}

// On a background the fullscreen video is inset and casts the background's shadow, the split
// layouts' panels cast the panel shadow, and every corner radius and shadow is the same share of the
// canvas at any size; the preview's own segments place and shadow the same layers.
TEST_F(MultiSegment, InsetVideoCastsTheBackgroundsShadowAndTheyAgreeWithThePreview) {
    project = makeProject(10);
    project.background.style = model::VideoBackground::BackgroundStyle::gradient;
    // The inset is taken from the canvas height: 0.1 of 720 is 72 on every edge, which leaves 1280
    // - 144 = 1136 by 720 - 144 = 576.
    project.background.insetPercent = 0.1;
    project.background.cornerRadius = 24;
    project.background.shadowEnabled = true;
    project.background.shadowRadius = 60;
    project.background.shadowOpacity = 0.4;
    project.layout.panelCornerRadius = 18;
    project.layout.sideBySideRatio = 0.5;
    project.layoutTransitions = {transition(4, 2, kSideBySide)};
    project.transitionStartLayout = kCamera;
    const model::Size canvas{1280, 720};
    const auto list = buildMultiSegmentExport(project, *c.track(1), *c.track(2), canvas, 10);
    ASSERT_EQ(list.size(), 3u);
    // The camera alone, in the inset with the background's corners and shadow (two thirds of 1080p).
    EXPECT_EQ(list[0].trackLayers[0].targetRect, (Rect{{72, 72}, {1136, 576}}));
    // Lengths scale by 720 / 1080: the corner radius of 24 becomes 16, the shadow radius of 60
    // becomes 40 and the panel radius of 18 becomes 12. The opacity of 0.4 is not a length and
    // stays.
    EXPECT_DOUBLE_EQ(list[0].trackLayers[0].cornerRadius, 16);
    EXPECT_TRUE(list[0].panelShadow);
    EXPECT_EQ(list[0].shadowStyle, (render::ShadowStyle{40, 0.4, 8 * 2 / 3.0}));
    // Through the transition into side by side, where the panels take the panel shadow and radius.
    ASSERT_TRUE(list[1].transitionToLayers);
    EXPECT_TRUE(list[1].transitionToPanelShadow);
    EXPECT_EQ(list[1].transitionToShadowStyle, render::panelShadowStyle(canvas));
    EXPECT_DOUBLE_EQ((*list[1].transitionToLayers)[0].cornerRadius, 12);
    EXPECT_EQ(list[2].shadowStyle, render::panelShadowStyle(canvas));

    preview::testing::FakeQueries queries;
    queries.renderSize = canvas;
    // The canvas and the 0.5 share repeat what the export was given, so that both builds work from
    // the same numbers.
    queries.share = 0.5;
    const preview::PreviewVideoBuild previewed = preview::buildMultiSegmentPreview({c, project, 0, queries, false});
    // The counts have to agree before the loop, which uses one index for both lists.
    ASSERT_EQ(previewed.multiTrackInstructions.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        const render::GlimraMultiTrackInstruction& p = previewed.multiTrackInstructions[i];
        ASSERT_EQ(p.trackLayers.size(), list[i].trackLayers.size());
        for (size_t l = 0; l < p.trackLayers.size(); ++l) {
            preview::testing::expectRectNear(p.trackLayers[l].targetRect, list[i].trackLayers[l].targetRect);
            EXPECT_DOUBLE_EQ(p.trackLayers[l].cornerRadius, list[i].trackLayers[l].cornerRadius);
        }
        EXPECT_EQ(p.panelShadow, list[i].panelShadow);
        EXPECT_EQ(p.shadowStyle, list[i].shadowStyle);
        EXPECT_EQ(p.transitionToPanelShadow, list[i].transitionToPanelShadow);
        EXPECT_EQ(p.transitionToShadowStyle, list[i].transitionToShadowStyle);
        EXPECT_EQ(p.background, project.background);
    }
}

}  // namespace
}  // namespace glimra::exporter
