#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Glimra/render/compositor_error.h"
#include "Glimra/render/multi_track_renderer.h"
#include "platform/graphics/drawing.h"
#include "platform/graphics/image_ops.h"
#include "tests/render/compositor_fixtures.h"

namespace glimra::render {
namespace {

using namespace testpixels;
using Layer = GlimraMultiTrackInstruction::TrackLayer;
using Sources = std::map<composition::TrackId, graphics::Frame>;

constexpr int kW = 200, kH = 100;
constexpr uint32_t kGrey = 0xFF404040u;

GlimraMultiTrackInstruction instructionWith(std::vector<Layer> layers) {
    GlimraMultiTrackInstruction instruction({MediaTime::zero(), MediaTime::fromSeconds(10)}, std::move(layers),
                                            {kW, kH});
    model::VideoBackground background;
    background.style = model::VideoBackground::BackgroundStyle::solid;
    background.primaryColor = "#404040";
    instruction.background = background;
    return instruction;
}

graphics::Frame render(const GlimraMultiTrackInstruction& instruction, const Sources& sources, double t = 1) {
    FrameCaches caches;
    Result<graphics::Frame> frame = renderMultiTrackFrame(instruction, MediaTime::fromSeconds(t), sources,
                                                          graphics::Frame::allocate(kW, kH), caches);
    EXPECT_TRUE(frame.ok());
    return frame ? *frame : graphics::Frame{};
}

bool isGreyish(uint32_t p) {
    return std::abs(redOf(p) - greenOf(p)) < 40;
}

const model::Rect kFull{{0, 0}, {kW, kH}};
const model::Rect kCorner{{150, 50}, {40, 40}};

TEST(MultiTrackRendererTest, BackgroundAloneAndErrors) {
    const graphics::Frame frame = render(instructionWith({}), {});
    EXPECT_EQ(frame.pixel(0, 0), kGrey);
    EXPECT_EQ(frame.pixel(kW - 1, kH - 1), kGrey);
    FrameCaches caches;
    const Result<graphics::Frame> none =
        renderMultiTrackFrame(instructionWith({}), MediaTime::zero(), {}, graphics::Frame{}, caches);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().code.value(), -2);
    EXPECT_EQ(none.error().message, "Failed to create output buffer");
    // Without a background the canvas starts transparent, whatever the buffer held.
    GlimraMultiTrackInstruction bare = instructionWith({});
    bare.background.reset();
    Result<graphics::Frame> cleared = renderMultiTrackFrame(bare, MediaTime::zero(), {}, solid(kW, kH, kRed), caches);
    ASSERT_TRUE(cleared.ok());
    EXPECT_EQ(cleared->pixel(5, 5), 0u);
    // A solid background paints over every pixel the buffer held.
    Result<graphics::Frame> painted =
        renderMultiTrackFrame(instructionWith({}), MediaTime::zero(), {}, solid(kW, kH, kRed), caches);
    ASSERT_TRUE(painted.ok());
    EXPECT_EQ(painted->pixel(0, 0), kGrey);
    EXPECT_EQ(painted->pixel(kW - 1, kH - 1), kGrey);
}

TEST(MultiTrackRendererTest, LargestLayerAtTheBackThenTrackOrder) {
    const Sources sources{{1, solid(10, 10, kRed)}, {2, solid(10, 10, kBlue)}, {3, solid(10, 10, kGreen)}};
    // The small overlay first in the list is still drawn over the full frame.
    const graphics::Frame overlay = render(instructionWith({layer(2, kCorner), layer(1, kFull)}), sources);
    EXPECT_EQ(overlay.pixel(170, 70), kBlue);
    EXPECT_EQ(overlay.pixel(100, 10), kRed);
    // Areas within half a square pixel: the smaller track ID goes first, the larger ends on top.
    const graphics::Frame equal =
        render(instructionWith({layer(3, {{20, 20}, {40, 40}}), layer(2, {{20, 20}, {40.01, 40}})}), sources);
    EXPECT_EQ(equal.pixel(40, 40), kGreen);
    const auto sorted = cleanedLayers({layer(3, kCorner), layer(2, kCorner), layer(1, kFull)}, kW, kH);
    EXPECT_EQ(sorted[0].trackID, 1);
    EXPECT_EQ(sorted[1].trackID, 2);
    EXPECT_EQ(sorted[2].trackID, 3);
}

TEST(MultiTrackRendererTest, OpacityMissingSourcesAndShadows) {
    const Sources sources{{1, solid(10, 10, kRed)}};
    EXPECT_EQ(render(instructionWith({layer(1, kFull, 0, 0.005)}), sources).pixel(50, 50), kGrey);
    EXPECT_NE(render(instructionWith({layer(1, kFull, 0, 0.02)}), sources).pixel(50, 50), kGrey);
    // A track without a frame leaves its rectangle showing the background, shadow included.
    GlimraMultiTrackInstruction missing = instructionWith({layer(9, kCorner)});
    missing.panelShadow = true;
    const graphics::Frame gap = render(missing, sources);
    EXPECT_EQ(gap.pixel(170, 70), kGrey);
    EXPECT_EQ(gap.pixel(170, 95), kGrey);
    // A shadow falls downwards: darker below the panel than above it.
    GlimraMultiTrackInstruction shadowed = instructionWith({layer(1, {{80, 30}, {40, 40}}, 8)});
    shadowed.panelShadow = true;
    const graphics::Frame lit = render(shadowed, sources);
    EXPECT_EQ(lit.pixel(100, 50), kRed);
    EXPECT_LT(redOf(lit.pixel(100, 74)), redOf(lit.pixel(100, 26)));
    EXPECT_LT(redOf(lit.pixel(100, 74)), 0x40);
}

TEST(MultiTrackRendererTest, LargeShadowMasksStretchedFromOneBlurStayCloseToTheirOwnBlur) {
    struct Case {
        int width, height;
        double radius;
        double blur = 30;
    };
    // Still sizes and the sizes of a panel growing through a layout change, with and without corners,
    // at the panel shadow's blur and at the smaller and larger blurs of other canvases.
    const Case cases[] = {{300, 200, 24}, {301, 171, 16},     {640, 360, 0},      {257, 999, 40}, {150, 150, 8},
                          {60, 40, 8},    {300, 200, 24, 12}, {640, 360, 10, 60}, {90, 400, 4, 5}};
    PanelShadowCache shadows;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " blur " + std::to_string(c.blur));
        const int pad = PanelShadowCache::padding(c.blur);
        EXPECT_EQ(pad, static_cast<int>(std::ceil(1.5 * c.blur)));
        const graphics::Frame mask = shadows.mask(c.width, c.height, c.radius, c.blur);
        graphics::Frame blurred = graphics::Frame::allocate(c.width + 2 * pad, c.height + 2 * pad);
        graphics::fillRoundedRect(blurred, {double(pad), double(pad), double(c.width), double(c.height)}, c.radius,
                                  graphics::Color{0, 0, 0, 1});
        graphics::gaussianBlur(blurred, static_cast<float>(c.blur / 2), graphics::EdgeMode::kTransparent);
        ASSERT_EQ(mask.width(), blurred.width());
        ASSERT_EQ(mask.height(), blurred.height());
        int worst = 0;
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                worst = std::max(worst, std::abs(int(mask.pixel(x, y) >> 24) - int(blurred.pixel(x, y) >> 24)));
        EXPECT_LE(worst, 2);
        if (std::min(c.width, c.height) >= 150) {
            EXPECT_EQ(mask.pixel(mask.width() / 2, mask.height() / 2) >> 24, 255u);
        }
    }
}

TEST(MultiTrackRendererTest, RectanglesAndCornersAreHeldToTheCanvas) {
    // Left half red, right half blue, twice as wide as high.
    graphics::Frame halves = solid(20, 10, kRed);
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 20; ++x)
            halves.row(y)[x] = kBlue;
    const Sources sources{{1, halves}, {2, solid(10, 10, kGreen)}};
    // 100 px past the right edge: the picture is fitted into the visible 100 x 100.
    const graphics::Frame past = render(instructionWith({layer(1, {{100, 0}, {200, 100}})}), sources);
    EXPECT_EQ(past.pixel(125, 50), kRed);
    EXPECT_EQ(past.pixel(175, 50), kBlue);
    EXPECT_EQ(past.pixel(150, 10), kGrey);  // letterbox above the fitted picture
    EXPECT_EQ(past.pixel(150, 90), kGrey);
    // Filling instead crops the picture's sides.
    Layer fill = layer(1, {{0, 0}, {50, 50}});
    fill.useAspectFit = false;
    const graphics::Frame filled = render(instructionWith({fill}), sources);
    EXPECT_EQ(filled.pixel(1, 1), kRed);
    EXPECT_EQ(filled.pixel(48, 48), kBlue);

    // A radius beyond half the shorter side makes a disc; a negative one square corners.
    const graphics::Frame disc = render(instructionWith({layer(2, {{0, 0}, {100, 100}}, 500)}), sources);
    EXPECT_EQ(disc.pixel(2, 2), kGrey);
    EXPECT_EQ(disc.pixel(50, 1), kGreen);
    const graphics::Frame square = render(instructionWith({layer(2, {{0, 0}, {100, 100}}, -5)}), sources);
    EXPECT_EQ(square.pixel(0, 0), kGreen);
    // Rectangles or radii that are not numbers do not draw or reach an integer.
    const double nan = std::nan("");
    const graphics::Frame broken =
        render(instructionWith({layer(2, {{nan, 0}, {10, 10}}), layer(2, {{0, 0}, {20, 20}}, nan),
                                layer(2, {{0, 0}, {1e300, 1e300}}, 0, nan)}),
               sources);
    EXPECT_EQ(broken.pixel(0, 0), kGreen);
    EXPECT_EQ(broken.pixel(50, 50), kGrey);
    // Nor do track transforms that are not finite or blow the picture up, even on a filter target.
    Layer unbounded = layer(2, kFull), blownUp = layer(2, kFull);
    unbounded.trackTransform = {nan, 0, 0, 1, 0, 0};
    blownUp.trackTransform = {1e9, 0, 0, 1e9, 0, 0};
    GlimraMultiTrackInstruction filtered = instructionWith({unbounded, blownUp});
    filtered.cinematicFilter = cinematicFilterById("silver_rich_master");
    EXPECT_EQ(render(filtered, sources).pixel(50, 50), kGrey);
}

TEST(MultiTrackRendererTest, FilmLookGoesToTheFilterTarget) {
    const Sources sources{{1, solid(10, 10, kRed)}, {2, solid(10, 10, kRed)}};
    GlimraMultiTrackInstruction instruction = instructionWith({layer(2, kCorner), layer(1, kFull)});
    instruction.cinematicFilter = cinematicFilterById("silver_rich_master");
    ASSERT_TRUE(instruction.cinematicFilter);
    // No layer marked: the largest visible one takes the look.
    graphics::Frame frame = render(instruction, sources);
    EXPECT_TRUE(isGreyish(frame.pixel(20, 20)));
    EXPECT_EQ(frame.pixel(170, 70), kRed);
    // Both marked: both take it.
    instruction.trackLayers[0].isFilterTarget = instruction.trackLayers[1].isFilterTarget = true;
    frame = render(instruction, sources);
    EXPECT_TRUE(isGreyish(frame.pixel(20, 20)));
    EXPECT_TRUE(isGreyish(frame.pixel(170, 70)));
}

TEST(MultiTrackRendererTest, FilterSegmentIsLiveFromItsStartUntilItsEnd) {
    const Sources sources{{1, solid(10, 10, kRed)}};
    GlimraMultiTrackInstruction instruction = instructionWith({layer(1, kFull)});
    model::EffectSegment look;
    look.effectType = model::EffectType::filter;
    look.startTime = 2;
    look.endTime = 4;
    look.filterId = "silver_rich_master";
    model::EffectSegment unknown = look;
    unknown.filterId = "no_such_look";
    instruction.activeEffects = {unknown, look};
    EXPECT_FALSE(isGreyish(render(instruction, sources, 1.9).pixel(50, 50)));
    EXPECT_TRUE(isGreyish(render(instruction, sources, 2).pixel(50, 50)));
    EXPECT_FALSE(isGreyish(render(instruction, sources, 4).pixel(50, 50)));
    EXPECT_EQ(fallbackFilterTarget(instruction, cleanedLayers(instruction.trackLayers, kW, kH)), 1);
}

TEST(MultiTrackRendererTest, WholeFrameEffectsRunAfterTheLayers) {
    const Sources sources{{1, solid(10, 10, kRed)}};
    GlimraMultiTrackInstruction instruction = instructionWith({layer(1, kCorner)});
    model::EffectSegment fade;
    fade.effectType = model::EffectType::fadeToBlack;
    fade.startTime = 0;
    fade.endTime = 2;
    instruction.activeEffects = {fade};
    const graphics::Frame late = render(instruction, sources, 1.999);
    EXPECT_LE(distance(late.pixel(170, 70), kBlack), 3);
    EXPECT_LE(distance(late.pixel(10, 10), kBlack), 3);
    EXPECT_EQ(render(instruction, sources, 2).pixel(170, 70), kRed);
}

TEST(MultiTrackRendererTest, TrackTransformTurnsThePictureBeforeItIsPlaced) {
    // A 10 x 20 portrait frame, top half red, turned a quarter: 20 x 10, fitted into 200 x 100.
    graphics::Frame portrait = solid(10, 20, kBlue);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            portrait.row(y)[x] = kRed;
    Layer turned = layer(1, kFull);
    turned.trackTransform = {0, 1, -1, 0, 20, 0};  // 90° clockwise: the top lands on the right
    const graphics::Frame frame = render(instructionWith({turned}), {{1, portrait}});
    EXPECT_EQ(frame.pixel(150, 50), kRed);
    EXPECT_EQ(frame.pixel(50, 50), kBlue);
    EXPECT_EQ(frame.pixel(199, 0), kRed);  // the picture covers the whole canvas
}

TEST(MultiTrackRendererTest, AClipOfAnotherShapeThanItsTrackShowsWholeInItsRectangle) {
    // A square track filling a square pane; the clip now playing is a portrait 50 x 100, placed in
    // the track's 100 x 100 pixels as the composition fits it (centred, a quarter in from each side).
    graphics::Frame portrait = solid(50, 100, kRed);
    for (int x = 0; x < 50; ++x) {
        portrait.row(0)[x] = kBlue;   // top row
        portrait.row(99)[x] = kBlue;  // bottom row
    }
    Layer pane = layer(1, {{50, 0}, {100, 100}});
    pane.useAspectFit = false;
    const std::map<composition::TrackId, media::AffineTransform> placements{{1, {1, 0, 0, 1, 25, 0}}};
    FrameCaches caches;
    const Result<graphics::Frame> frame =
        renderMultiTrackFrame(instructionWith({pane}), MediaTime::fromSeconds(1), {{1, portrait}},
                              graphics::Frame::allocate(kW, kH), caches, placements);
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(frame->pixel(100, 50), kRed);
    EXPECT_EQ(frame->pixel(100, 0), kBlue) << "the clip's top is cut off";
    EXPECT_EQ(frame->pixel(100, 99), kBlue) << "the clip's bottom is cut off";
    EXPECT_EQ(frame->pixel(60, 50), kGrey) << "the clip is stretched or cut to fill the pane";
    EXPECT_EQ(frame->pixel(140, 50), kGrey);
}

}  // namespace
}  // namespace glimra::render
