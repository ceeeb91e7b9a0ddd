// The export's panel layouts and track placements, checked against hand-computed rects.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/export/export_panel_rects.h"
#include "Glimra/export/export_track_transforms.h"
#include "tests/preview/preview_composition_fixtures.h"

namespace glimra::exporter {
namespace {

using model::LayoutState;
using model::Rect;
using model::Size;
using preview::testing::expectRectNear;
using preview::testing::expectTransformNear;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;
using Style = model::VideoBackground::BackgroundStyle;

constexpr Size kCanvas{1920, 1080};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a request on the 1920 x 1080 canvas with stack ratio 0.6 and no picture-in-picture.
// sideBySideRatio is left unset, so the project's ratio applies until a test sets one here.
PanelRequest request(Mode mode, Order order, Size camera = {1920, 1080}, Size screen = {1920, 1080}) {
    PanelRequest r;
    r.layout = {mode, 0.6, order, false};
    r.canvas = kCanvas;
    r.cameraSize = camera;
    r.screenSize = screen;
    return r;
}

TEST(ExportPanelRects, SideBySideGapFollowsTheRequestedShare) {
    // A portrait screen so that its column's placement shows in the rect.
    struct Case {
        double share;
        Rect camera;
        Rect screen;
    };
    // Margins of 64.8 leave an area of 1790.4 x 950.4. At 0.998 a gap of 57.6 comes off first and
    // the camera column is 0.998 x 1732.8 = 1729.3344 wide; the 16:9 picture in it is 1689.6 wide,
    // so it starts at 64.8 + 19.8672 = 84.6672. At 0.9995 the gap is dropped and the column is
    // 0.9995 x 1790.4. A share of 0.05 counts as 0.1, giving 173.28.
    const Case cases[] = {
        {1.0, {{115.2, 64.8}, {1689.6, 950.4}}, {}},                                               // no gap, no screen
        {0.9995, {{114.7524, 64.8}, {1689.6, 950.4}}, {{1854.3048, 539.2043}, {0.8952, 1.5915}}},  // no gap
        {0.998, {{84.6672, 64.8}, {1689.6, 950.4}}, {{1851.7344, 536.9195}, {3.4656, 6.1611}}},    // gap
        {0.05, {{64.8, 491.265}, {173.28, 97.47}}, {{808.14, 64.8}, {534.6, 950.4}}},              // as 0.1
    };
    model::TimelineProject project;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        PanelRequest r = request(Mode::sideBySide, Order::cameraOnTop, {1920, 1080}, {1080, 1920});
        r.sideBySideRatio = c.share;
        const PanelRects rects = panelRects(project, r);
        expectRectNear(rects.cameraRect, c.camera, 0.001);
        expectRectNear(rects.screenRect, c.screen, 0.001);
        // A share of 1 leaves the screen no column, so its radius is 0 as well instead of the
        // panel radius.
        if (c.screen == Rect{}) {
            EXPECT_EQ(rects.screenCornerRadius, 0);
        }
    }
}

// request() sets no share, so the project's 0.5 gives two equal columns: (1790.4 - 57.6) / 2 =
// 866.4. The screen takes the left one when it is on top.
TEST(ExportPanelRects, SideBySideTakesTheProjectRatioAndScreenOnTopPutsTheCameraRight) {
    model::TimelineProject project;
    project.layout.sideBySideRatio = 0.5;
    const PanelRects rects = panelRects(project, request(Mode::sideBySide, Order::screenOnTop));
    // Columns of 866.4 from x 64.8 and from 988.8 (after the 57.6 gap).
    expectRectNear(rects.screenRect, {{64.8, 296.325}, {866.4, 487.35}});
    expectRectNear(rects.cameraRect, {{988.8, 296.325}, {866.4, 487.35}});
    EXPECT_EQ(rects.cameraCornerRadius, project.layout.panelCornerRadius);
}

TEST(ExportPanelRects, StackRatioIsLimitedAndNotANumberCountsAsTheLowest) {
    model::TimelineProject project;
    const auto stacked = [&](double ratio) {
        PanelRequest r = request(Mode::vertical, Order::screenOnTop);
        r.layout.stackRatio = ratio;
        return panelRects(project, r);
    };
    EXPECT_EQ(stacked(0.95), stacked(0.8));
    EXPECT_EQ(stacked(0.05), stacked(0.2));
    // NaN compares false with both limits, so an ordinary clamp would pass it on into the rects;
    // here it has to end at 0.2.
    EXPECT_EQ(stacked(kNaN), stacked(0.2));
    // Margin 76.8 all round, gap 21.6: the screen's band is 0.8 of 904.8 high on top.
    const PanelRects r = stacked(0.8);
    expectRectNear(r.screenRect, {{316.5867, 76.8}, {1286.8267, 723.84}}, 0.05);
    EXPECT_NEAR(r.cameraRect.minY(), 76.8 + 723.84 + 21.6, 0.05);
    // The bottom band reaches down to the lower margin: 1003.2 - 822.24, the other 0.2 of 904.8.
    EXPECT_NEAR(r.cameraRect.size.height, 180.96, 0.05);
}

// A tall phone screen, 1170 / 2532 = 0.46, gets a radius of 32 in the split layouts whatever the
// project says, even 0; at 0.72 the panel radius applies. A negative radius becomes 0.
TEST(ExportPanelRects, CornerRadiiByScreenShapeAndPanelSize) {
    struct Case {
        const char* name;
        Mode mode;
        Size screen;
        double panelRadius;
        double expectedScreenRadius;
    };
    const Case cases[] = {
        {"phone screen stacked", Mode::vertical, {1170, 2532}, 24, 32},
        {"phone screen side by side", Mode::sideBySide, {1170, 2532}, 0, 32},
        {"aspect 0.72 takes the panel radius", Mode::vertical, {1080, 1500}, 24, 24},
        {"negative radius", Mode::vertical, {1920, 1080}, -5, 0},
        {"fullscreen ignores the shape", Mode::fullscreen, {1170, 2532}, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::TimelineProject project;
        project.layout.panelCornerRadius = c.panelRadius;
        const PanelRects r = panelRects(project, request(c.mode, Order::screenOnTop, {1920, 1080}, c.screen));
        EXPECT_DOUBLE_EQ(r.screenCornerRadius, c.expectedScreenRadius);
    }
    // Larger than half the panel's shorter side: cut to that half.
    model::TimelineProject project;
    // With ratio 0.6 the camera gets the lower 0.4 of 904.8, which is 361.92 high and wider than
    // that, so 5000 is cut to 180.96.
    project.layout.panelCornerRadius = 5000;
    const PanelRects r = panelRects(project, request(Mode::vertical, Order::screenOnTop));
    EXPECT_DOUBLE_EQ(r.cameraCornerRadius, r.cameraRect.size.height / 2);
}

// The inset is a share of the shorter canvas side, 0.1 x 1080 = 108, taken off all four edges. It
// takes effect only when the request asks for it and the project has a background.
TEST(ExportPanelRects, BackgroundInsetShrinksTheFullscreenContent) {
    model::TimelineProject project;
    project.background.style = Style::solid;
    project.background.insetPercent = 0.1;
    project.background.cornerRadius = 30;
    PanelRequest r = request(Mode::fullscreen, Order::cameraOnTop);
    r.applyBackgroundInset = true;
    PanelRects rects = panelRects(project, r);
    expectRectNear(rects.cameraRect, {{108, 108}, {1704, 864}});
    EXPECT_EQ(rects.cameraCornerRadius, 30);
    EXPECT_EQ(rects.screenRect, Rect{});

    r.applyBackgroundInset = false;  // the flag off, or no background: the whole canvas, no radius
    EXPECT_EQ(panelRects(project, r).cameraRect, (Rect{{0, 0}, kCanvas}));
    r.applyBackgroundInset = true;
    project.background.style = Style::none;
    EXPECT_EQ(panelRects(project, r).cameraCornerRadius, 0);

    project.background.style = Style::solid;  // an inset that leaves nothing uses the whole canvas
    // 0.6 x 1000 is 600 from each side, which would leave -200; the whole canvas is used instead
    // of a rect of negative size.
    project.background.insetPercent = 0.6;
    r.canvas = {1000, 1000};
    EXPECT_EQ(panelRects(project, r).cameraRect, (Rect{{0, 0}, {1000, 1000}}));
}

TEST(ExportPanelRects, PictureInPictureInsetSitsInTheLowerRightCorner) {
    model::TimelineProject project;
    PanelRequest r = request(Mode::fullscreen, Order::cameraOnTop);
    r.layout.showPiP = true;
    PanelRects rects = panelRects(project, r);
    EXPECT_EQ(rects.cameraRect, (Rect{{0, 0}, kCanvas}));
    // The inset is 0.3 of the canvas wide, 576 x 324, and keeps 57.6 from the right and bottom
    // edges: 1920 - 57.6 - 576 = 1286.4.
    expectRectNear(rects.screenRect, {{1286.4, 698.4}, {576, 324}});
    EXPECT_EQ(rects.screenCornerRadius, kInsetPanelCornerRadius);

    // A portrait camera inset over the screen is limited by the height less both margins.
    r.layout.stackOrder = Order::screenOnTop;
    // At 576 wide a 9:16 camera would be 1024 high, more than the 1080 - 115.2 = 964.8 available,
    // so the height decides and the width becomes 542.7.
    r.cameraSize = {1080, 1920};
    rects = panelRects(project, r);
    expectRectNear(rects.cameraRect, {{1319.7, 57.6}, {542.7, 964.8}}, 0.01);
    EXPECT_EQ(rects.screenRect, (Rect{{0, 0}, kCanvas}));
}

// NaN is listed because a test such as width <= 0 does not catch it; it too has to yield default
// rects.
TEST(ExportPanelRects, CanvasWithoutAreaGivesNothing) {
    model::TimelineProject project;
    for (const Size canvas : {Size{0, 1080}, Size{1920, -1}, Size{kNaN, 1080}}) {
        PanelRequest r = request(Mode::sideBySide, Order::cameraOnTop);
        r.canvas = canvas;
        EXPECT_EQ(panelRects(project, r), PanelRects{});
    }
}

composition::CompositionTrack track(int width, int height, media::AffineTransform transform = {}) {
    composition::CompositionTrack t;
    t.id = 1;
    t.naturalSize = {width, height};
    t.preferredTransform = transform;
    return t;
}

TEST(ExportTrackTransforms, RotatedTrackFillsTheCanvasUpright) {
    const auto rotated = track(1920, 1080, preview::testing::quarterTurn(1080));
    EXPECT_EQ(displaySize(rotated), (Size{1080, 1920}));
    const double s = 1920.0 / 1080.0;
    composition::LayerInstruction layer(1);
    layer.setTransform(renderFillTransform(rotated, kCanvas), MediaTime::zero());
    expectRectNear(preview::testing::placedRect(layer, rotated.naturalSize),
                   {{0, (1080 - 1920 * s) / 2}, {1920, 1920 * s}});
}

// Where no usable scale can be formed, the result is the track's own transform, unchanged down to
// the translation of 5.
TEST(ExportTrackTransforms, DegenerateInputsLeaveThePreferredTransform) {
    const media::AffineTransform flatten{0, 0, 0, 0, 5, 5};
    EXPECT_EQ(renderFillTransform(track(0, 0, preview::testing::quarterTurn(0)), kCanvas),
              preview::testing::quarterTurn(0));
    EXPECT_EQ(renderFillTransform(track(1920, 1080, flatten), kCanvas), flatten);
    EXPECT_EQ(aspectFitTransform(track(1920, 1080), {{10, 10}, {1, 500}}), media::AffineTransform{});
    EXPECT_EQ(aspectFitTransform(track(0, 1080), {{10, 10}, {500, 500}}), media::AffineTransform{});
    // Aspect fill has no lower limit: a 1 x 1 rect draws the picture about a pixel large.
    expectTransformNear(aspectFillTransform(track(1800, 1800), {{-3840, -2160}, {1, 1}}),
                        {1.0 / 1800, 0, 0, 1.0 / 1800, -3840, -2160});
}

}  // namespace
}  // namespace glimra::exporter
