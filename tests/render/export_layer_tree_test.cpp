/*
 * Builds the complete layer trees for an export, with the video layer as the last and topmost
 * entry, and checks which layers appear, in what order and where. Sizes are worked out against the
 * canvas's shorter side, so the expected numbers scale with it. Some tests only read the tree;
 * others render it or run the overlay hook that attachAnimationTool() installs on a video
 * composition. The order of names matters as much as the names, since later layers cover earlier
 * ones.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/render/export_layer_tree.h"
#include "Glimra/render/layer_tree_renderer.h"
#include "tests/render/compositor_fixtures.h"

namespace glimra::render {
namespace {

using model::VideoBackground;
using Style = VideoBackground::BackgroundStyle;

// Lists only the root's direct sublayers, from back to front, so one comparison checks both which
// layers exist and how they are stacked.
std::vector<std::string> namesOf(const LayerTree& tree) {
    std::vector<std::string> names;
    for (const Layer& layer : tree.root.sublayers)
        names.push_back(layer.name);
    return names;
}

// Switches on the inset, corners and shadow for whichever style is given, so a test that expects
// one of them to be missing has to turn it off, or rely on the style to ignore it.
VideoBackground styled(Style style) {
    VideoBackground background;
    background.style = style;
    background.insetPercent = 0.1;
    background.cornerRadius = 12;
    background.shadowEnabled = true;
    background.shadowRadius = 20;
    background.shadowOpacity = 0.4;
    return background;
}

TEST(ExportLayerTreeTest, TheStandardTreeInsetsTheVideoOverItsBackgroundAndShadow) {
    VideoBackground background = styled(Style::solid);
    background.particleOverlayEnabled = true;
    LayerTree tree = makeExportLayerTree(background, 1920, 1080);
    EXPECT_EQ(namesOf(tree), (std::vector<std::string>{"background", "dropShadow", "particles", "video"}));
    const Layer* video = tree.videoLayer();
    ASSERT_NE(video, nullptr);
    const graphics::RectF frame = video->frame();
    // The inset is 0.1 of the shorter side, 108, and is the same on all four sides: 1920 - 216 =
    // 1704 wide and 1080 - 216 = 864 high.
    EXPECT_EQ(frame.x, 108);
    EXPECT_EQ(frame.y, 108);
    EXPECT_EQ(frame.width, 1704);
    EXPECT_EQ(frame.height, 864);
    EXPECT_EQ(video->cornerRadius, 12);
    EXPECT_TRUE(video->masksToBounds);
    const Layer& shadow = tree.root.sublayers[1];
    ASSERT_TRUE(shadow.shadow);
    EXPECT_EQ(shadow.frame().x, 108);
    EXPECT_EQ(shadow.shadow->offset.y, 8) << "below the video, as the compositor casts it";
    EXPECT_EQ(shadow.shadow->radius, 20);
    EXPECT_NEAR(shadow.shadow->opacity, 0.4, 1e-6);
    EXPECT_EQ(shadow.shadow->path->rect.width, 1704);
    EXPECT_EQ(shadow.shadow->path->cornerRadius, 12);

    // Square corners keep a square shadow and no clipping.
    background.cornerRadius = 0;
    tree = makeExportLayerTree(background, 1920, 1080);
    EXPECT_FALSE(tree.videoLayer()->masksToBounds);
    EXPECT_EQ(tree.root.sublayers[1].shadow->path->cornerRadius, 0);

    // On a 720p canvas the corners and the shadow are the same share of it as on 1080p.
    background.cornerRadius = 12;
    // The radii are given for a canvas 1080 high; 720 / 1080 is 2 / 3, so a corner of 12 becomes
    // 8.
    tree = makeExportLayerTree(background, 1280, 720);
    EXPECT_DOUBLE_EQ(tree.videoLayer()->cornerRadius, 8);
    EXPECT_DOUBLE_EQ(tree.root.sublayers[1].shadow->radius, 20 * 2 / 3.0);
    EXPECT_DOUBLE_EQ(tree.root.sublayers[1].shadow->offset.y, 8 * 2 / 3.0);

    // The style none: black, a full-frame video, no corners or shadow whatever the fields say.
    tree = makeExportLayerTree(styled(Style::none), 1920, 1080);
    EXPECT_EQ(namesOf(tree), (std::vector<std::string>{"background", "video"}));
    EXPECT_EQ(tree.videoLayer()->frame().width, 1920);
    EXPECT_FALSE(tree.videoLayer()->masksToBounds);
}

// With every frosted option on, all eight layers must appear. The shadow lies below the
// saturation, tint and noise layers, while the particles come above them, directly under the
// video.
TEST(ExportLayerTreeTest, TheFrostedTreeLaysItsGlassBetweenTheStillAndTheVideo) {
    VideoBackground background = styled(Style::frostedGlass);
    background.frostedSaturationBoost = 1.5;
    background.frostedTintOpacity = 0.3;
    background.frostedNoiseAmount = 0.1;
    background.particleOverlayEnabled = true;
    const graphics::Frame still = testpixels::solid(64, 36, testpixels::kRed);
    LayerTree tree = makeOverlayLayer(background, still, 1280, 720);
    EXPECT_EQ(namesOf(tree), (std::vector<std::string>{"still", "dim", "dropShadow", "saturation", "tint", "noise",
                                                       "particles", "video"}));
    const auto& layers = tree.root.sublayers;
    EXPECT_EQ(layers[0].contentsGravity, ContentsGravity::resizeAspectFill);
    EXPECT_NEAR(layers[1].backgroundColor->a, 0.3, 1e-6);
    EXPECT_NEAR(layers[3].backgroundColor->a, 0.15, 1e-6);
    EXPECT_EQ(layers[3].blend, LayerBlend::overlay);
    EXPECT_NEAR(layers[5].opacity.value, 0.3, 1e-6);
    EXPECT_EQ(layers[5].contents.width(), 512);
    EXPECT_EQ(layers[5].contents.height(), 512);
    // The frosted tree uses the same inset rule as the standard one: 0.1 x 720 = 72.
    EXPECT_EQ(tree.videoLayer()->frame().x, 72);

    // The strict tests: a boost of 1, no tint and no noise add nothing.
    background.frostedSaturationBoost = 1.0;
    background.frostedTintOpacity = 0;
    background.frostedNoiseAmount = 0;
    background.shadowEnabled = false;
    background.particleOverlayEnabled = false;
    // The still and its dimming are always part of this tree, even when each optional layer is
    // left out.
    EXPECT_EQ(namesOf(makeOverlayLayer(background, still, 1280, 720)),
              (std::vector<std::string>{"still", "dim", "video"}));
}

TEST(ExportLayerTreeTest, NoiseIsAtMost512SquareAndAddsUpSaturating) {
    // A fractional size is cut down, 100.7 to 100, and a size of zero gives an empty frame.
    const graphics::Frame small = makeNoiseImage(100.7, 40, 3);
    EXPECT_EQ(small.width(), 100);
    EXPECT_EQ(small.height(), 40);
    EXPECT_FALSE(makeNoiseImage(0, 40));
    EXPECT_EQ(makeNoiseImage(4000, 3000).width(), 512);
    bool aboveAlpha = false;
    for (int x = 0; x < 100; ++x) {
        EXPECT_EQ(testpixels::alphaOf(small.pixel(x, 0)), 30);
        // In ordinary premultiplied pixels no colour byte exceeds alpha. Here some do on purpose,
        // so the image must not be clamped or premultiplied again.
        aboveAlpha |= testpixels::redOf(small.pixel(x, 0)) > 30;
    }
    EXPECT_TRUE(aboveAlpha) << "the colour bytes stand as written, above the alpha byte";
    // Two calls with the same arguments must give the same grain, or exports of one project would
    // differ.
    EXPECT_EQ(makeNoiseImage(64, 64, 3).pixel(5, 5), makeNoiseImage(64, 64, 3).pixel(5, 5));

    // Over a white still the grain darkens by at most its alpha and never wraps round to dark: the
    // sums above white saturate.
    VideoBackground background = styled(Style::frostedGlass);
    background.frostedNoiseAmount = 0.33;
    background.frostedTintOpacity = 0;
    background.frostedSaturationBoost = 1;
    background.shadowEnabled = false;
    LayerTree tree = makeOverlayLayer(background, testpixels::solid(64, 64, testpixels::kWhite), 64, 64);
    // With tint, saturation and shadow off, the tree is still, dim, noise and video, so the entry
    // at index 1 is the dimming.
    tree.root.sublayers.erase(tree.root.sublayers.begin() + 1);  // no dimming
    const LayerTreeRenderer renderer(std::move(tree), 64, 64);
    // No video frame is needed: the inset is 0.1 x 64 = 6.4, so row 0, the one examined, shows
    // just the still and the grain.
    const graphics::Frame out = renderer.render({}, 0);
    int saturated = 0;
    for (int x = 0; x < 64; ++x) {
        // A channel sum of 270 has to end as 255; wrapped into a byte it would be 14 and fall far
        // below this limit.
        EXPECT_GE(testpixels::redOf(out.pixel(x, 0)), 220) << x;
        saturated += out.pixel(x, 0) == testpixels::kWhite;
    }
    EXPECT_GT(saturated, 32);
}

TEST(ExportLayerTreeTest, AttachingSetsTheSizeAndHookExceptForTheStyleNone) {
    composition::VideoComposition untouched;
    untouched.renderSize = {640, 360};
    // The composition must keep its own 640 x 360 and get no hook, although another size is passed
    // in.
    attachAnimationTool(untouched, styled(Style::none), {}, 1920, 1080);
    EXPECT_EQ(untouched.renderSize.width, 640);
    EXPECT_FALSE(untouched.overlay);

    // A frosted background without a still falls back to the standard tree's plain frosted look.
    for (const bool withStill : {false, true}) {
        SCOPED_TRACE(withStill);
        composition::VideoComposition video;
        VideoBackground background = styled(Style::frostedGlass);
        background.frostedTintColor = "#0000FF";
        background.frostedTintOpacity = 1.0;
        background.frostedNoiseAmount = 0;
        background.shadowEnabled = false;
        attachAnimationTool(video, background,
                            withStill ? testpixels::solid(8, 8, testpixels::kRed) : graphics::Frame{}, 200, 100);
        ASSERT_TRUE(video.overlay);
        EXPECT_EQ(video.renderSize.width, 200);
        graphics::Frame frame = testpixels::solid(200, 100, testpixels::kGreen);
        // The hook draws into the frame it is given, which holds the video picture on entry and
        // the finished picture on return. The margin is 0.1 x 100 = 10, so (2, 2) shows the
        // background and (100, 50) the video.
        video.overlay(frame, testpixels::at(0));
        EXPECT_EQ(frame.pixel(2, 2), testpixels::kBlue) << "the opaque tint on top of the glass";
        EXPECT_EQ(frame.pixel(100, 50), testpixels::kGreen);
    }
}

}  // namespace
}  // namespace glimra::render
