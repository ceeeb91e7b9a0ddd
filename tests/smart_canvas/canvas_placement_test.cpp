/*
 * Checks where a source lands on the canvas and how a canvas background becomes the project's
 * background type. The placement table gives each row a source, a canvas, a layout and a
 * background, and compares placementRect with a rect worked out by hand. The background test
 * converts one style after another, looking both at the values that must carry over and at those
 * that must stay at the defaults of the target type.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Glimra/smart_canvas/core/canvas_placement.h"
#include "tests/smart_canvas/rect_expectations.h"

namespace glimra::smart_canvas {
namespace {

using Layout = CanvasLayout;
using model::Rect;
using model::Size;
using Style = CanvasBackground::Style;

CanvasBackground background(Style style, double inset) {
    CanvasBackground b;
    b.style = style;
    b.insetPercent = inset;
    return b;
}

constexpr Size kPortrait{1080, 1920};
constexpr Size kLandscape{1920, 1080};
constexpr Size kWide{1920, 1080};
// Reaches placementRect once through the layout and once through the background; both must give an
// empty rect, not one with NaN in it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct PlacementCase {
    const char* name;
    // Picks which of the two sources the row places: the screen if true, the camera if false.
    bool isScreen;
    Size source;
    Size canvas;
    CanvasLayout layout;
    CanvasBackground background;
    // Left empty where the layout hides the source or the input gives no usable size, such as a
    // source of zero width.
    Rect expected;
};

TEST(PlacementRectTest, PlacesEachSourceByLayout) {
    // Five percent of the 1080 width is 54, taken off every side: 1080 - 108 = 972 and 1920 - 108
    // = 1812. The inset is capped at half the width, so 0.9 gives 540 and a width of 0, never a
    // negative one.
    const CanvasBackground inset5 = background(Style::gradient, 0.05);
    const CanvasBackground none = background(Style::solid, 0);
    // On the portrait canvas the margin is 4% of the width, 43.2, and the gap 2% of the height,
    // 38.4. The remaining 1795.2 splits into 987.36 and 807.84. A 16:9 source takes the full 993.6
    // width, is 558.9 high and is centred in its part: 43.2 + (987.36 - 558.9) / 2 = 257.43. The
    // spacing member has no effect, as the row with 30 shows.
    const Layout::Stacked stacked{0.55, Layout::SourceType::screen, 8};
    // A pip camera is 0.25 * 1080 = 270 wide and keeps 20 from the edges: 1080 - 270 - 20 = 790.
    // Side by side, 3% margins and a 2% gap leave 1766.4 of 1920, and the ratio belongs to the
    // left part whichever source is there: 0.6 gives 1059.84, the rest is 706.56. Device frames
    // use a fixed margin instead of the inset, 20 for the tablet and 12 for the phone. The
    // circle's box is square whatever the source's aspect.
    const PlacementCase cases[] = {
        {"pip screen",
         true,
         kWide,
         kPortrait,
         {Layout::Pip{Layout::PiPCorner::topLeft, 0.25}},
         inset5,
         {{54, 54}, {972, 1812}}},
        {"pip camera top left",
         false,
         kWide,
         kPortrait,
         {Layout::Pip{Layout::PiPCorner::topLeft, 0.25}},
         inset5,
         {{20, 20}, {270, 151.875}}},
        {"pip camera bottom right",
         false,
         kWide,
         kPortrait,
         {Layout::Pip{Layout::PiPCorner::bottomRight, 0.25}},
         inset5,
         {{790, 1748.125}, {270, 151.875}}},
        {"stacked screen on top", true, kWide, kPortrait, {stacked}, inset5, {{43.2, 257.43}, {993.6, 558.9}}},
        {"stacked camera below", false, kWide, kPortrait, {stacked}, inset5, {{43.2, 1193.43}, {993.6, 558.9}}},
        {"stacked camera on top",
         false,
         kWide,
         kPortrait,
         {Layout::Stacked{0.55, Layout::SourceType::camera, 30}},
         inset5,
         {{43.2, 257.43}, {993.6, 558.9}}},
        {"side screen left",
         true,
         kWide,
         kLandscape,
         {Layout::SideBySide{0.6, true}},
         none,
         {{57.6, 241.92}, {1059.84, 596.16}}},
        {"side camera right",
         false,
         kWide,
         kLandscape,
         {Layout::SideBySide{0.6, true}},
         none,
         {{1155.84, 341.28}, {706.56, 397.44}}},
        {"side swapped",
         false,
         kWide,
         kLandscape,
         {Layout::SideBySide{0.6, false}},
         none,
         {{57.6, 241.92}, {1059.84, 596.16}}},
        {"transparent ignores inset",
         true,
         kWide,
         kPortrait,
         {Layout::ScreenOnly{}},
         background(Style::transparent, 0.2),
         {{0, 0}, {1080, 1920}}},
        {"screen only hides camera", false, kWide, kPortrait, {Layout::ScreenOnly{}}, inset5, {}},
        {"face only", false, kWide, kPortrait, {Layout::FaceOnly{}}, inset5, {{54, 54}, {972, 1812}}},
        {"device frame ignores inset",
         true,
         kWide,
         kPortrait,
         {Layout::Device{Layout::DeviceFrame::ipadPro}},
         inset5,
         {{20, 20}, {1040, 1880}}},
        {"phone frame",
         true,
         kWide,
         kPortrait,
         {Layout::Device{Layout::DeviceFrame::iphone14}},
         inset5,
         {{12, 12}, {1056, 1896}}},
        {"device frame hides camera", false, kWide, kPortrait, {Layout::Device{}}, inset5, {}},
        {"circle",
         false,
         kWide,
         kPortrait,
         {Layout::CircleOverlay{Layout::PiPCorner::topRight, 300}},
         inset5,
         {{760, 20}, {300, 300}}},
        // A source under one pixel high counts as one pixel high: its aspect is its width.
        {"half pixel high", true, {2, 0.5}, kPortrait, {stacked}, inset5, {{43.2, 288.48}, {993.6, 496.8}}},
        // Narrower than a tenth of its height: sized as if it were a tenth.
        {"very narrow",
         true,
         {10, 1000},
         kLandscape,
         {Layout::SideBySide{0.6, true}},
         none,
         {{539.28, 57.6}, {96.48, 964.8}}},
        {"inset never inverts",
         true,
         kWide,
         kPortrait,
         {Layout::ScreenOnly{}},
         background(Style::solid, 0.9),
         {{540, 540}, {0, 840}}},
        {"zero width source", true, {0, 1080}, kPortrait, {Layout::ScreenOnly{}}, inset5, {}},
        {"NaN in layout", false, kWide, kPortrait, {Layout::Pip{Layout::PiPCorner::topLeft, kNaN}}, inset5, {}},
        {"NaN in background", true, kWide, kPortrait, {Layout::ScreenOnly{}}, background(Style::solid, kNaN), {}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::expectRect(placementRect(c.isScreen, c.source, c.canvas, c.layout, c.background), c.expected);
    }
}

TEST(VideoBackgroundTest, MapsEachStyleAndKeepsTheFraming) {
    CanvasBackground blurred = background(Style::blurred, 0.07);
    blurred.primaryColor = "#FFFFFF";
    blurred.cornerRadius = 18;
    blurred.shadowEnabled = true;
    blurred.shadowRadius = 9;
    // A quarter is exact in float, so the widened value can be compared with the double 0.25 for
    // equality.
    blurred.shadowOpacity = 0.25f;
    const model::VideoBackground frosted = videoBackground(blurred);
    EXPECT_EQ(frosted.style, model::VideoBackground::BackgroundStyle::frostedGlass);
    // The blurred style hands its primary colour over as the tint, while the primary and secondary
    // colours keep their defaults.
    EXPECT_EQ(frosted.frostedTintColor, "#FFFFFF");
    EXPECT_EQ(frosted.primaryColor, "#1a1a2e");
    EXPECT_EQ(frosted.secondaryColor, "#16213e");
    EXPECT_EQ(frosted.insetPercent, 0.07);
    EXPECT_EQ(frosted.cornerRadius, 18);
    EXPECT_TRUE(frosted.shadowEnabled);
    EXPECT_EQ(frosted.shadowRadius, 9);
    EXPECT_EQ(frosted.shadowOpacity, 0.25);

    // Only the style changes, so the white set above is still there but no longer reaches the
    // tint. Inset and shadow carry over even without a visible background.
    blurred.style = Style::transparent;
    const model::VideoBackground none = videoBackground(blurred);
    EXPECT_EQ(none.style, model::VideoBackground::BackgroundStyle::none);
    EXPECT_EQ(none.frostedTintColor, "#1A1A2E");
    EXPECT_EQ(none.insetPercent, 0.07);
    EXPECT_TRUE(none.shadowEnabled);

    // No style is set here: a new CanvasBackground is a gradient.
    CanvasBackground gradient;
    gradient.primaryColor = "#112233";
    gradient.secondaryColor = "#445566";
    gradient.gradientAngle = 45;
    const model::VideoBackground linear = videoBackground(gradient);
    EXPECT_EQ(linear.style, model::VideoBackground::BackgroundStyle::gradient);
    EXPECT_EQ(linear.primaryColor, "#112233");
    EXPECT_EQ(linear.secondaryColor, "#445566");
    EXPECT_EQ(linear.gradientAngle, 45);
    EXPECT_FALSE(linear.shadowEnabled) << "the project default is not kept";
    EXPECT_EQ(linear.cornerRadius, 0);

    gradient.style = Style::solid;
    // The second colour and the angle belong to the gradient alone. As a solid, the same object
    // yields the defaults, not #445566 and 45.
    EXPECT_EQ(videoBackground(gradient).secondaryColor, "#16213e");
    EXPECT_EQ(videoBackground(gradient).gradientAngle, 135);

    CanvasBackground animated;
    animated.style = Style::animatedGradient;
    animated.animatedGradientColors = {"#000000", "#FFFFFF"};
    animated.animatedGradientSpeed = model::VideoBackground::AnimatedGradientSpeed::fast;
    const model::VideoBackground moving = videoBackground(animated);
    EXPECT_EQ(moving.style, model::VideoBackground::BackgroundStyle::animatedGradient);
    EXPECT_EQ(moving.animatedGradientColors, animated.animatedGradientColors);
    EXPECT_EQ(moving.animatedGradientSpeed, model::VideoBackground::AnimatedGradientSpeed::fast);
    // The animated style brings its own list of colours, and the single primary colour stays at
    // its default.
    EXPECT_EQ(moving.primaryColor, "#1a1a2e");
}

}  // namespace
}  // namespace glimra::smart_canvas
