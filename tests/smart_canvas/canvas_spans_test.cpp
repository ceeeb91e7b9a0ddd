/*
 * Checks how a canvas layout becomes panel rectangles and how a recording's length is cut into
 * spans. baseLayoutState turns a layout into a LayoutState, canvasPanelLayers places camera and
 * screen for that state, a camera share and a stage, and canvasSpans yields such panels for each
 * stretch of time. The span tests therefore compare a span's panels with a direct
 * canvasPanelLayers call and leave the pixel values to the panel tests. The last test covers which
 * source tracks a span can require.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/smart_canvas/core/canvas_spans.h"
#include "tests/smart_canvas/rect_expectations.h"

namespace glimra::smart_canvas {
namespace {

using Layout = CanvasLayout;
using model::LayoutState;
using model::Rect;
using model::Size;
using testing::expectRect;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;

// With no inset, the rectangles expected below come from the layout's own margins alone; a test
// that needs a frame sets the inset afterwards.
model::VideoBackground plainBackground() {
    model::VideoBackground background;
    background.style = model::VideoBackground::BackgroundStyle::solid;
    background.insetPercent = 0;
    return background;
}

// The closing 10 is the corner radius that the stacked and side by side cases expect on their
// panels, apart from the tall phone screen.
CanvasStage stage(Size render, Size screen, Size camera) {
    return {render, screen, camera, plainBackground(), 10};
}

double seconds(const MediaTime& t) {
    return t.seconds();
}

TEST(CanvasPanelsTest, PlacesPanelsForEachArrangement) {
    struct Case {
        const char* name;
        // Corner and size do not move an overlay camera: a topLeft pip of 0.6 and a topLeft circle
        // of 500 both expect 576 by 324, ending 57.6 short of the right and bottom edges.
        CanvasLayout layout;
        // The camera's part of a side by side split. On 1920 by 1080 the edges take 64.8 and the
        // gap 57.6, so half is (1790.4 - 57.6) / 2 = 866.4, and a 16:9 picture that wide is 487.35
        // high. A share of 1 drops the gap: the camera fits into the full 1790.4 by 950.4, 1689.6
        // wide at x = 115.2.
        double share;
        CanvasStage stage;
        Rect camera;
        Rect screen;
        // The radius is checked even where a panel is empty: a pip without a camera picture still
        // expects 16.
        double cameraCorner;
        double screenCorner;
    };
    const Size hd{1920, 1080};
    // Stacked on 1080 by 1920 leaves 43.2 at the edges and 38.4 between the panels, so 1833.6 -
    // 38.4 = 1795.2 is shared out. A ratio of 0.6 gives the top 1077.12 and the bottom 718.08. The
    // 720 by 1280 camera fits that height at 403.92 wide, centred at x = (1080 - 403.92) / 2 =
    // 338.04. The screen above it fills its whole 993.6 wide slot instead of keeping 16:9.
    const Case cases[] = {
        {"face only fills the canvas",
         {Layout::FaceOnly{}},
         0.5,
         stage({1080, 1920}, hd, hd),
         {{0, 0}, {1080, 1920}},
         {},
         0,
         0},
        {"pip bottom right of the inner frame",
         {Layout::Pip{Layout::PiPCorner::topLeft, 0.6}},
         0.5,
         stage(hd, hd, {1280, 720}),
         {{1286.4, 698.4}, {576, 324}},
         {{0, 0}, {1920, 1080}},
         16,
         0},
        {"circle is the same rectangle",
         {Layout::CircleOverlay{Layout::PiPCorner::topLeft, 500}},
         0.5,
         stage(hd, hd, {1280, 720}),
         {{1286.4, 698.4}, {576, 324}},
         {{0, 0}, {1920, 1080}},
         16,
         0},
        {"device frame is the full screen",
         {Layout::Device{Layout::DeviceFrame::ipadPro}},
         0.5,
         stage(hd, hd, hd),
         {},
         {{0, 0}, {1920, 1080}},
         0,
         0},
        {"stacked screen on top",
         {Layout::Stacked{0.6, Layout::SourceType::screen, 3}},
         0.5,
         stage({1080, 1920}, hd, {720, 1280}),
         {{338.04, 1158.72}, {403.92, 718.08}},
         {{43.2, 43.2}, {993.6, 1077.12}},
         10,
         10},
        {"stacked camera on top",
         {Layout::Stacked{0.7, Layout::SourceType::camera, 3}},
         0.5,
         stage({1080, 1920}, hd, {720, 1280}),
         {{186.57, 43.2}, {706.86, 1256.64}},
         {{61.28, 1338.24}, {957.44, 538.56}},
         10,
         10},
        {"side by side halves",
         {Layout::SideBySide{0.5, true}},
         0.5,
         stage(hd, hd, hd),
         {{988.8, 64.8 + (950.4 - 487.35) / 2}, {866.4, 487.35}},
         {{64.8, 64.8 + (950.4 - 487.35) / 2}, {866.4, 487.35}},
         10,
         10},
        {"full camera share leaves no screen",
         {Layout::SideBySide{0.5, true}},
         1.0,
         stage(hd, hd, hd),
         {{115.2, 64.8}, {1689.6, 950.4}},
         {{64.8, 540}, {0, 0}},
         10,
         10},
        {"portrait phone screen gets round corners",
         {Layout::SideBySide{0.5, false}},
         0.5,
         stage(hd, {886, 1920}, hd),
         {{64.8, 64.8 + (950.4 - 487.35) / 2}, {866.4, 487.35}},
         {{988.8 + (866.4 - 950.4 * 886 / 1920) / 2, 64.8}, {950.4 * 886 / 1920, 950.4}},
         10,
         32},
        {"no camera picture", {Layout::Pip{}}, 0.5, stage(hd, hd, {0, 0}), {}, {{0, 0}, {1920, 1080}}, 16, 0},
        {"screen with no height",
         {Layout::Stacked{0.6, Layout::SourceType::screen, 3}},
         0.5,
         stage({1080, 1920}, {1920, 0}, {720, 1280}),
         {{338.04, 1158.72}, {403.92, 718.08}},
         {},
         10,
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CanvasPanels panels = canvasPanelLayers(baseLayoutState(c.layout), c.share, c.stage);
        expectRect(panels.camera.rect, c.camera);
        expectRect(panels.screen.rect, c.screen);
        EXPECT_EQ(panels.camera.cornerRadius, c.cameraCorner);
        EXPECT_EQ(panels.screen.cornerRadius, c.screenCorner);
    }
}

TEST(CanvasPanelsTest, InsetFramesTheMainPanelAndNeverTurnsItInsideOut) {
    CanvasStage framed = stage({1080, 1920}, {1920, 1080}, {1920, 1080});
    // The inset is a fraction of the shorter side, taken from all four edges: 0.1 * 1080 = 108
    // leaves 1080 - 216 = 864 by 1920 - 216 = 1704.
    framed.background.insetPercent = 0.1;
    framed.background.cornerRadius = 24;
    const CanvasPanels face = canvasPanelLayers(baseLayoutState({Layout::FaceOnly{}}), 0.5, framed);
    expectRect(face.camera.rect, {{108, 108}, {864, 1704}});
    EXPECT_EQ(face.camera.cornerRadius, 24);

    // 0.9 would take 972 from each edge, 1944 in all and more than either side, so the size has to
    // be held at zero or above.
    framed.background.insetPercent = 0.9;
    const CanvasPanels inverted = canvasPanelLayers(baseLayoutState({Layout::FaceOnly{}}), 0.5, framed);
    EXPECT_GE(inverted.camera.rect.size.width, 0);
    EXPECT_GE(inverted.camera.rect.size.height, 0);

    // The inset of 0.9 and the radius of 24 are still set here; the style none makes both count
    // for nothing.
    framed.background.style = model::VideoBackground::BackgroundStyle::none;
    const CanvasPanels bare = canvasPanelLayers(baseLayoutState({Layout::FaceOnly{}}), 0.5, framed);
    expectRect(bare.camera.rect, {{0, 0}, {1080, 1920}});
    EXPECT_EQ(bare.camera.cornerRadius, 0);
}

TEST(BaseLayoutStateTest, StackedRatioIsTheScreensShareClamped) {
    // The ratio belongs to the source named in the layout, so 0.7 for the camera leaves the rest
    // to the screen. It is written 1 - 0.7 because that double is not equal to 0.3.
    EXPECT_EQ(baseLayoutState({Layout::Stacked{0.7, Layout::SourceType::camera, 8}}),
              (LayoutState{Mode::vertical, 1 - 0.7, Order::cameraOnTop, false}));
    EXPECT_EQ(baseLayoutState({Layout::Stacked{0.95, Layout::SourceType::screen, 8}}).stackRatio, 0.8);
    // The split of 0.3 does not reach stackRatio, which is 0.6 here; canvasPanelLayers takes the
    // side by side share as an argument of its own.
    EXPECT_EQ(baseLayoutState({Layout::SideBySide{0.3, false}}),
              (LayoutState{Mode::sideBySide, 0.6, Order::cameraOnTop, false}));
    EXPECT_TRUE(baseLayoutState({Layout::Pip{}}).showPiP);
    EXPECT_FALSE(baseLayoutState({Layout::ScreenOnly{}}).showPiP);
}

model::LayoutTransitionSegment transition(double time, double duration, LayoutState to) {
    model::LayoutTransitionSegment segment;
    segment.time = time;
    segment.duration = duration;
    segment.toLayout = to;
    return segment;
}

// Reduces spans to start and end seconds, so one comparison checks their number, order and limits.
std::vector<std::pair<double, double>> times(const std::vector<CanvasSpan>& spans) {
    std::vector<std::pair<double, double>> result;
    for (const CanvasSpan& span : spans)
        result.emplace_back(seconds(span.timeRange.start), seconds(span.timeRange.end()));
    return result;
}

using Times = std::vector<std::pair<double, double>>;

TEST(CanvasSpansTest, OneStaticSpanWithoutTransitionsOrKeyframes) {
    CanvasArrangementSettings settings{.layout = {Layout::FaceOnly{}}, .panelShadowEnabled = true};
    const auto spans = canvasSpans(settings, stage({1080, 1920}, {1920, 1080}, {1920, 1080}), 12.5);
    ASSERT_EQ(times(spans), (Times{{0, 12.5}}));
    EXPECT_FALSE(spans[0].panelShadow) << "a lone full-frame source has no panel to shadow";
    EXPECT_FALSE(spans[0].toPanels);
    // A recording of no length gives no spans at all, not one empty span.
    EXPECT_TRUE(canvasSpans(settings, stage({1080, 1920}, {1920, 1080}, {1920, 1080}), 0).empty());
}

TEST(CanvasSpansTest, ATransitionIsASpanOfItsOwn) {
    const LayoutState stacked{Mode::vertical, 0.6, Order::screenOnTop, false};
    CanvasArrangementSettings settings{
        .layout = {Layout::ScreenOnly{}}, .layoutTransitions = {transition(2, 1, stacked)}, .panelShadowEnabled = true};
    const CanvasStage canvas = stage({1080, 1920}, {1920, 1080}, {1920, 1080});
    const auto spans = canvasSpans(settings, canvas, 10);
    // The move from 2 to 3 cuts the ten seconds in three: the old layout, the transition, and the
    // target held to the end.
    ASSERT_EQ(times(spans), (Times{{0, 2}, {2, 3}, {3, 10}}));
    EXPECT_FALSE(spans[0].toPanels);
    ASSERT_TRUE(spans[1].toPanels);
    EXPECT_EQ(*spans[1].toPanels, canvasPanelLayers(stacked, 0.5, canvas));
    EXPECT_EQ(spans[1].panels, spans[0].panels) << "a transition starts from the layout before it";
    // Each end of a span has its own shadow flag: the lone screen has none, the stacked panels do.
    EXPECT_FALSE(spans[1].panelShadow);
    EXPECT_TRUE(spans[1].toPanelShadow);
    EXPECT_EQ(spans[2].panels, canvasPanelLayers(stacked, 0.5, canvas));

    // 9.95 + 0.2 runs past the end at 10, so the transition is cut there and no span follows it.
    settings.layoutTransitions = {transition(9.95, 0.2, stacked)};
    EXPECT_EQ(times(canvasSpans(settings, canvas, 10)), (Times{{0, 9.95}, {9.95, 10}}));
}

// The ids can be random because no check in these tests depends on them.
model::SideBySideCameraSizeKeyframe keyframe(double time, double ratio) {
    return {Uuid::random(), time, ratio};
}

TEST(CanvasSpansTest, KeyframesCutSideBySideSpansAndOnlyMovingSpansAnimate) {
    // The later keyframe is stored first; the spans must still come out in time order.
    CanvasArrangementSettings settings{.layout = {Layout::SideBySide{0.5, true}},
                                       .sideBySideRatioAutomationEnabled = true,
                                       .sideBySideRatioKeyframes = {keyframe(6, 0.7), keyframe(4, 0.3)}};
    const CanvasStage canvas = stage({1920, 1080}, {1920, 1080}, {1920, 1080});
    const auto spans = canvasSpans(settings, canvas, 10);
    // The share holds before the first keyframe and after the last, so only the span from 4 to 6
    // has panels to move to.
    ASSERT_EQ(times(spans), (Times{{0, 4}, {4, 6}, {6, 10}}));
    EXPECT_FALSE(spans[0].toPanels);
    ASSERT_TRUE(spans[1].toPanels);
    const LayoutState side = baseLayoutState(settings.layout);
    EXPECT_EQ(spans[1].panels, canvasPanelLayers(side, 0.3, canvas));
    EXPECT_EQ(*spans[1].toPanels, canvasPanelLayers(side, 0.7, canvas));
    EXPECT_FALSE(spans[2].toPanels);

    // A keyframe a hair before a span's end cuts nothing; automation off cuts nothing either.
    settings.sideBySideRatioKeyframes = {keyframe(0, 0.3), keyframe(9.9995, 0.6)};
    EXPECT_EQ(times(canvasSpans(settings, canvas, 10)), (Times{{0, 10}}));
    // These keyframes would cut at 4 and 6, as above, so a single span here can only come from the
    // switch.
    settings.sideBySideRatioKeyframes = {keyframe(4, 0.3), keyframe(6, 0.7)};
    settings.sideBySideRatioAutomationEnabled = false;
    EXPECT_EQ(times(canvasSpans(settings, canvas, 10)), (Times{{0, 10}}));
}

MediaTimeRange range(double start, double end) {
    return MediaTimeRange::fromStartEnd(MediaTime::fromSeconds(start), MediaTime::fromSeconds(end));
}

TEST(CanvasSpansTest, OnlyTracksCoveringTheWholeSpanAreRequired) {
    const CanvasSourceTrack screen{1, range(0, 10)};
    const CanvasSourceTrack camera{2, range(0, 8)};
    // A span may outlast a track by a hair: the camera ends at 8 and still covers 8.005. The
    // result keeps the order asked for, 2 before 1.
    EXPECT_EQ(tracksCoveringSpan({2, 1}, range(0, 8.005), screen, camera), (std::vector<int32_t>{2, 1}));
    // The camera overlaps this span from 6 to 8, but a partial overlap is not enough.
    EXPECT_EQ(tracksCoveringSpan({2, 1}, range(6, 10), screen, camera), (std::vector<int32_t>{1}));
    // Without a camera track id 2 matches nothing, just like the unknown 7, and both are dropped.
    EXPECT_EQ(tracksCoveringSpan({2, 1, 7}, range(0, 4), screen, std::nullopt), (std::vector<int32_t>{1}));
    EXPECT_TRUE(tracksCoveringSpan({1}, range(0, 10.5), screen, camera).empty());
}

}  // namespace
}  // namespace glimra::smart_canvas
