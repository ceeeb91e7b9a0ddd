/*
 * Checks where the camera and screen panels lie on a canvas, and how a tracker publishes them as
 * the playhead moves. The first tests call panelRects, which turns a layout state, the canvas and
 * video sizes and an optional share into rectangles and corner radii, and panelLayoutFor, which
 * turns the same inputs into a set, clear or keep change. The fixture tests drive a
 * PanelLayoutTracker by ticks or direct calls and read the outcome from two published values, the
 * panel layout and the current time. The tracker needs previewSizes before it can publish, so the
 * fixture fills them in first.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/preview/panel_layout_tracker.h"
#include "Glimra/preview/panel_rects.h"
#include "platform/dispatch/published.h"
#include "tests/preview/preview_composition_fixtures.h"

namespace glimra::preview {
namespace {

using model::LayoutState;
using model::Rect;
using model::Size;
using testing::expectRectNear;
using testing::FakeQueries;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;

constexpr Size kLandscape{1920, 1080};
// 886 / 1920 is about 0.46, narrow enough to count as a device frame; kLandscape at 1.78 is not.
constexpr Size kPhone{886, 1920};

// Side by side on 1280 x 720, the outer margin is 43.2 and the gap 38.4, which leaves 1155.2 to
// share. At 0.5 each slot is 577.6 wide, a 16:9 video in it is 324.9 high, and centring puts it at
// y = (720 - 324.9) / 2 = 197.55. At share 1 the gap goes too, and the height limits the panel:
// 720 - 86.4 = 633.6 high, so 1126.4 wide.
TEST(PanelRects, WorkedLayouts) {
    struct Case {
        const char* name;
        LayoutState state;
        Size canvas;
        Size camera;
        Size screen;
        // Only the side by side cases pass a share; the stacked ones are split by the ratio in
        // their state.
        std::optional<double> share;
        // Stacked on 720 x 1280, the margin is 28.8 and the gap 25.6, which leaves 1196.8 of
        // height. At 0.5 each slot is 598.4 high; a 372.6 high video is centred in it, so the
        // upper one starts at 28.8 + 112.9 = 141.7. At a ratio of 0.8 the screen's slot takes
        // 957.44 and the camera's 239.36, where the height, not the width, limits the camera.
        Rect cameraRect;
        // A picture-in-picture panel is 0.3 of the canvas width, 384 of 1280, and lies 38.4 from
        // the right and bottom edges. A portrait video at that width would be taller than the
        // canvas, so its height is held to 720 - 2 * 38.4 = 643.2 and its width follows as 361.8.
        // A panel that is not shown has an empty rect and a radius of 0.
        Rect screenRect;
        double cameraCorner;
        double screenCorner;
    } cases[] = {
        {"side by side",
         {Mode::sideBySide, 0.5, Order::cameraOnTop, false},
         {1280, 720},
         kLandscape,
         kLandscape,
         0.5,
         {{43.2, 197.55}, {577.6, 324.9}},
         {{659.2, 197.55}, {577.6, 324.9}},
         24,
         24},
        {"side by side mirrored",
         {Mode::sideBySide, 0.5, Order::screenOnTop, false},
         {1280, 720},
         kLandscape,
         kLandscape,
         0.5,
         {{659.2, 197.55}, {577.6, 324.9}},
         {{43.2, 197.55}, {577.6, 324.9}},
         24,
         24},
        {"share 1: no gap, no screen",
         {Mode::sideBySide, 0.5, Order::cameraOnTop, false},
         {1280, 720},
         kLandscape,
         kLandscape,
         1.0,
         {{76.8, 43.2}, {1126.4, 633.6}},
         {},
         24,
         0},
        {"stacked",
         {Mode::vertical, 0.5, Order::screenOnTop, false},
         {720, 1280},
         kLandscape,
         kLandscape,
         {},
         {{28.8, 765.7}, {662.4, 372.6}},
         {{28.8, 141.7}, {662.4, 372.6}},
         24,
         24},
        {"stack ratio 0.9 as 0.8",
         {Mode::vertical, 0.9, Order::screenOnTop, false},
         {720, 1280},
         kLandscape,
         kLandscape,
         {},
         {{28.8 + (662.4 - 239.36 * 16 / 9) / 2, 1011.84}, {239.36 * 16 / 9, 239.36}},
         {{28.8, 28.8 + (957.44 - 372.6) / 2}, {662.4, 372.6}},
         24,
         24},
        {"phone screen stacked",
         {Mode::vertical, 0.5, Order::screenOnTop, false},
         {720, 1280},
         kLandscape,
         kPhone,
         {},
         {{28.8, 765.7}, {662.4, 372.6}},
         {{221.93, 28.8}, {276.14, 598.4}},
         24,
         32 * 720 / 1080.0},
        {"fullscreen with inset",
         {Mode::fullscreen, 0.5, Order::cameraOnTop, true},
         {1280, 720},
         kLandscape,
         kLandscape,
         {},
         {{0, 0}, {1280, 720}},
         {{857.6, 465.6}, {384, 216}},
         0,
         16 * 720 / 1080.0},
        {"portrait inset held to the height",
         {Mode::fullscreen, 0.5, Order::cameraOnTop, true},
         {1280, 720},
         kLandscape,
         {1080, 1920},
         {},
         {{0, 0}, {1280, 720}},
         {{879.8, 38.4}, {361.8, 643.2}},
         0,
         16 * 720 / 1080.0},
        {"fullscreen screen",
         {Mode::fullscreen, 0.5, Order::screenOnTop, false},
         {1280, 720},
         kLandscape,
         kPhone,
         {},
         {},
         {{(1280 - 886 * 720.0 / 1920) / 2, 0}, {886 * 720.0 / 1920, 720}},
         0,
         0},
        {"zero canvas",
         {Mode::sideBySide, 0.5, Order::cameraOnTop, false},
         {0, 720},
         kLandscape,
         kLandscape,
         0.5,
         {},
         {},
         0,
         0},
    };
    // Radii are lengths of a 1080p canvas: 36 is 24 on these 720-pixel-short canvases.
    model::VideoLayout layout;
    layout.panelCornerRadius = 36;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PanelRects r = panelRects(c.state, c.canvas, c.camera, c.screen, c.share, layout);
        expectRectNear(r.cameraRect, c.cameraRect);
        expectRectNear(r.screenRect, c.screenRect);
        EXPECT_NEAR(r.cameraCornerRadius, c.cameraCorner, 1e-9);
        EXPECT_NEAR(r.screenCornerRadius, c.screenCorner, 1e-9);
        // The shape of the screen video alone decides this, whatever the layout: 1080 x 1920 gives
        // 0.5625 and counts as a device as well.
        EXPECT_EQ(r.screenIsDeviceFrame, c.screen.width / c.screen.height < 0.6);
    }
}

// On a background a fullscreen state shows its video in the inset with the inset's corners, as the
// export places it; the picture-in-picture panel lies in the inset's corner.
TEST(PanelRects, FullscreenOnABackgroundIsInset) {
    model::VideoBackground background;
    background.style = model::VideoBackground::BackgroundStyle::gradient;
    // A tenth of the shorter side, 72, comes off each edge, so the inset is 1136 x 576 and ends at
    // x = 1208 and y = 648. The camera fills it whole, although that is wider than 16:9.
    background.insetPercent = 0.1;
    background.cornerRadius = 30;
    const model::VideoLayout layout;
    const PanelRects camera = panelRects({Mode::fullscreen, 0.5, Order::cameraOnTop, false}, {1280, 720}, kLandscape,
                                         kLandscape, std::nullopt, layout, background);
    expectRectNear(camera.cameraRect, {{72, 72}, {1136, 576}});
    EXPECT_DOUBLE_EQ(camera.cameraCornerRadius, 20);
    const PanelRects pip = panelRects({Mode::fullscreen, 0.5, Order::cameraOnTop, true}, {1280, 720}, kLandscape,
                                      kLandscape, std::nullopt, layout, background);
    // The panel's width is taken from the inset but its margin from the whole canvas: 340.8 and
    // 38.4.
    const double width = 0.3 * 1136, margin = 0.03 * 1280;
    expectRectNear(pip.screenRect, {{1208 - width - margin, 648 - width * 9 / 16 - margin}, {width, width * 9 / 16}});
    // Split states keep the whole canvas whatever the background.
    const LayoutState split{Mode::sideBySide, 0.5, Order::cameraOnTop, false};
    EXPECT_EQ(panelRects(split, {1280, 720}, kLandscape, kLandscape, 0.5, layout, background),
              panelRects(split, {1280, 720}, kLandscape, kLandscape, 0.5, layout));
}

TEST(PanelRects, ShareFallsBackToTheLayoutsRatioHeldInRange) {
    model::VideoLayout layout;
    layout.sideBySideRatio = 0.05;  // counts as 0.1
    const LayoutState state{Mode::sideBySide, 0.5, Order::cameraOnTop, false};
    const PanelRects r = panelRects(state, {1280, 720}, kLandscape, kLandscape, std::nullopt, layout);
    EXPECT_NEAR(r.cameraRect.size.width, 0.1 * (1280 - 86.4 - 38.4), 1e-9);
    // A NaN share has to count as no share. If it reached the arithmetic, the rects would hold
    // NaN, which compares unequal even to itself.
    const PanelRects nan =
        panelRects(state, {1280, 720}, kLandscape, kLandscape, std::numeric_limits<double>::quiet_NaN(), layout);
    EXPECT_EQ(nan, r);
    // A corner radius larger than half the panel is held to it.
    layout.panelCornerRadius = 500;
    // The camera is 115.52 wide and 64.98 high here, so a radius of 500, scaled to 333.3, is held
    // to 32.49. Passing 0.1 outright gives the same panel as the fallback did.
    EXPECT_NEAR(panelRects(state, {1280, 720}, kLandscape, kLandscape, 0.1, layout).cameraCornerRadius,
                r.cameraRect.size.height / 2, 1e-9);
}

TEST(PanelLayoutFor, PublishesTheShownPanels) {
    const PreviewSourceSizes sizes{{1280, 720}, kLandscape, kPhone};
    model::VideoLayout layout;
    layout.panelCornerRadius = 36;  // 24 on the 720p canvas
    // Side by side at share 1: only the camera.
    PanelLayoutChange side = panelLayoutFor({Mode::sideBySide, 0.5, Order::cameraOnTop, false}, sizes, 1.0, layout);
    ASSERT_EQ(side.kind, PanelLayoutChange::Kind::set);
    ASSERT_EQ(side.layout.panels.size(), 1u);
    EXPECT_EQ(side.layout.panels[0].bezelCornerRadius, 24);
    EXPECT_EQ(side.layout.renderSize, sizes.renderSize);
    // Two panels, the phone screen as a device.
    side = panelLayoutFor({Mode::sideBySide, 0.5, Order::cameraOnTop, false}, sizes, 0.5, layout);
    ASSERT_EQ(side.layout.panels.size(), 2u);
    // The camera comes first in the list and the screen second. A device panel takes its own bezel
    // width and corner radius, not the 24 that the layout's radius gives.
    EXPECT_TRUE(side.layout.panels[1].isDeviceFrame);
    EXPECT_EQ(side.layout.panels[1].bezelWidth, 10);
    EXPECT_EQ(side.layout.panels[1].bezelCornerRadius, 40);
    // Fullscreen: the phone screen alone as a device; everything else clears.
    const PanelLayoutChange device =
        panelLayoutFor({Mode::fullscreen, 0.5, Order::screenOnTop, false}, sizes, 0.5, layout);
    ASSERT_EQ(device.kind, PanelLayoutChange::Kind::set);
    ASSERT_EQ(device.layout.panels.size(), 1u);
    EXPECT_TRUE(device.layout.panels[0].isDeviceFrame);
    // A fullscreen camera and a fullscreen landscape screen both end in clear, which takes down
    // panels left from an earlier state; keep would leave them up.
    EXPECT_EQ(panelLayoutFor({Mode::fullscreen, 0.5, Order::cameraOnTop, false}, sizes, 0.5, layout),
              PanelLayoutChange::clear());
    EXPECT_EQ(panelLayoutFor({Mode::fullscreen, 0.5, Order::screenOnTop, false}, {{1280, 720}, kLandscape, kLandscape},
                             0.5, layout),
              PanelLayoutChange::clear());
    // No canvas recorded yet: nothing changes.
    EXPECT_EQ(panelLayoutFor({Mode::sideBySide, 0.5, Order::cameraOnTop, false}, {}, 0.5, layout),
              PanelLayoutChange::keep());
}

// ---- The tracker on the playhead.

class PanelLayoutTrackerTest : public ::testing::Test {
protected:
    PanelLayoutTrackerTest() {
        project.layout.arrangement = model::Arrangement::sideBySide;
        model::LayoutTransitionSegment t;
        // The transition covers 4.0 up to 5.0; the ticks in the tests are chosen around these two
        // times.
        t.time = 4.0;
        t.duration = 1.0;
        t.fromLayout = {Mode::sideBySide, 0.5, Order::cameraOnTop, false};
        t.toLayout = {Mode::vertical, 0.5, Order::screenOnTop, false};
        project.layoutTransitions = {t};
        // Stands in for the layout query: the old layout holds until the transition's end, and the
        // new one applies from that instant on. front() needs a transition in the list, so this
        // must not be called after a test clears it.
        queries.layoutAt = [this](double time) {
            const auto& t = project.layoutTransitions.front();
            return time >= t.time + t.duration ? t.toLayout : t.fromLayout;
        };
        tracker.previewSizes = {{1280, 720}, kLandscape, kLandscape};
    }

    model::TimelineProject project = testing::makeProject(10);
    FakeQueries queries;
    dispatch::Published<std::optional<model::PanelLayout>> panelLayout;
    dispatch::Published<double> currentTime{0.0};
    // Declared last because it is built from the members above; they exist before it and are
    // destroyed after it. Tests alter the project and queries once it is built, so it has to see
    // their current contents.
    PanelLayoutTracker tracker{
        {panelLayout, currentTime, [this]() -> const model::TimelineProject& { return project; }, queries}};
};

TEST_F(PanelLayoutTrackerTest, FollowsTheLayoutInForceAndHidesThePanelsDuringATransition) {
    tracker.handlePlaybackTick(1.0);
    ASSERT_TRUE(panelLayout.value());
    EXPECT_EQ(panelLayout.value()->panels.size(), 2u);
    EXPECT_EQ(*tracker.lastPreviewLayout, queries.layoutAt(1.0));
    tracker.handlePlaybackTick(4.5);
    EXPECT_FALSE(panelLayout.value());
    EXPECT_EQ(*tracker.lastPreviewLayout, queries.layoutAt(1.0));  // clearing keeps the last state
    // Exactly at 4.0 + 1.0 the transition is over, so the panels come back, now in the target
    // layout.
    tracker.handlePlaybackTick(5.0);
    ASSERT_TRUE(panelLayout.value());
    EXPECT_EQ(*tracker.lastPreviewLayout, queries.layoutAt(5.0));
    EXPECT_DOUBLE_EQ(currentTime.value(), 5.0);
}

TEST_F(PanelLayoutTrackerTest, AnUnchangedLayoutIsNotAppliedAgainUnlessTheShareIsLive) {
    tracker.handlePlaybackTick(1.0);
    // Emptying the value from outside makes a repeated publish visible: the state at 1.1 equals
    // the last one applied, so the value has to stay empty.
    panelLayout.set(std::nullopt);  // taken away by someone else
    tracker.handlePlaybackTick(1.1);
    EXPECT_FALSE(panelLayout.value());

    // With automation on and a keyframe present, the share can change while the layout state stays
    // equal, so comparing states is no longer enough to skip a tick. The widths follow
    // queries.share, not the keyframe's 0.5.
    project.sideBySideRatioAutomationEnabled = true;
    project.sideBySideRatioKeyframes = {{Uuid::random(), 0, 0.5}};
    queries.share = 0.8;
    tracker.handlePlaybackTick(1.2);
    ASSERT_TRUE(panelLayout.value());
    const double wide = panelLayout.value()->panels[0].rect.size.width;
    queries.share = 0.3;
    tracker.handlePlaybackTick(1.3);
    EXPECT_LT(panelLayout.value()->panels[0].rect.size.width, wide);
}

TEST_F(PanelLayoutTrackerTest, SmallPlayheadDifferencesAndUnknownTimesLeaveThePlayhead) {
    currentTime.set(2.0);
    tracker.handlePlaybackTick(2.0004);
    EXPECT_EQ(currentTime.value(), 2.0);
    // The difference is measured from the published 2.0, not from the previous tick: 0.0006 is
    // enough to move the playhead, whereas the 0.0002 since 2.0004 would be less than the step
    // ignored above.
    tracker.handlePlaybackTick(2.0006);
    EXPECT_EQ(currentTime.value(), 2.0006);
    tracker.handlePlaybackTick(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(currentTime.value(), 2.0006);
}

TEST_F(PanelLayoutTrackerTest, WithoutTransitionsOrLiveShareTicksOnlyMoveThePlayhead) {
    project.layoutTransitions.clear();
    tracker.handlePlaybackTick(3.0);
    EXPECT_FALSE(panelLayout.value());
    // Still empty, so the tick did not record a layout either, only the time.
    EXPECT_FALSE(tracker.lastPreviewLayout);
    EXPECT_EQ(currentTime.value(), 3.0);
}

TEST_F(PanelLayoutTrackerTest, NothingIsPublishedBeforeAMultiSegmentBuildRecordedItsCanvas) {
    tracker.previewSizes = {};
    // A layout is already in place so that keep can be told from clear, which would empty the
    // value.
    model::PanelLayout earlier{{{{{1, 1}, {10, 10}}}}, {100, 100}};
    panelLayout.set(earlier);
    tracker.applyPanelLayout({Mode::sideBySide, 0.5, Order::cameraOnTop, false});
    EXPECT_EQ(panelLayout.value(), earlier);
}

TEST_F(PanelLayoutTrackerTest, BuildEffectsSetClearOrKeep) {
    PreviewVideoBuild build;
    build.previewSizes = PreviewSourceSizes{{720, 1280}, kLandscape, kPhone};
    // A layout without panels is still a value, so the published optional is filled; only clear
    // empties it.
    build.panelLayout = PanelLayoutChange::set({{}, {720, 1280}});
    tracker.applyBuildEffects(build);
    EXPECT_EQ(tracker.previewSizes, *build.previewSizes);
    EXPECT_TRUE(panelLayout.value());
    // Keep has to follow set here: on an empty value it would look the same as clear.
    build.panelLayout = PanelLayoutChange::keep();
    tracker.applyBuildEffects(build);
    EXPECT_TRUE(panelLayout.value());
    build.panelLayout = PanelLayoutChange::clear();
    tracker.applyBuildEffects(build);
    EXPECT_FALSE(panelLayout.value());
}

}  // namespace
}  // namespace glimra::preview
