/*
 * Renders small layer trees through LayerTreeRenderer and checks single pixels, pixel counts or
 * whole frames. A renderer gets its tree and canvas size when it is built; render then takes a
 * video frame and a time, so one renderer serves several times within a test. Most tests use flat,
 * saturated colours so that a sampled pixel tells which layer it came from. The first test instead
 * compares against paintLayerTree as a reference, and the last one reaches the tree through the
 * overlay hook that attachAnimationTool sets on a composition.
 */
#include <algorithm>
#include <future>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/render/cursor_highlight_layers.h"
#include "Glimra/render/export_layer_tree.h"
#include "Glimra/render/layer_painter.h"
#include "Glimra/render/layer_tree_renderer.h"
#include "tests/render/compositor_fixtures.h"

namespace glimra::render {
namespace {

using model::VideoBackground;
using testpixels::alphaOf;
using testpixels::distance;

// A video frame with four coloured quadrants, so misplaced or stretched video shows.
graphics::Frame quadrants(int width, int height) {
    graphics::Frame frame = graphics::Frame::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer halves put the extra column or row of an odd size on the right or bottom: at
            // width 5, columns 0 and 1 are left and 2 to 4 are right.
            const bool right = x >= width / 2, bottom = y >= height / 2;
            frame.row(y)[x] = right ? (bottom ? testpixels::kWhite : testpixels::kGreen)
                                    : (bottom ? testpixels::kBlue : testpixels::kRed);
        }
    }
    return frame;
}

// How many pixels differ from the reference by more than `tolerance` in some channel.
int differingPixels(const graphics::Frame& a, const graphics::Frame& b, int tolerance) {
    // The loops run over the size of `a`, so `b` must be at least as large. Each comparison adds 1
    // or 0, so a pixel counts once however many channels differ.
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            count += distance(a.pixel(x, y), b.pixel(x, y)) > tolerance;
    }
    return count;
}

// Shows a text from `start` until `start + duration` by animating the opacity of a container
// around it. The container rests at 0, and two ramps of a millisecond switch it on and off. With
// start 2 and duration 1.5, it is opaque from 2.001 and gone again by 3.501. The container begins
// at the origin, so `box` is in canvas pixels.
Layer textOverlay(std::string text, double start, double duration, graphics::RectF box) {
    Layer container = Layer::make("container", {0, 0, 320, 180});
    container.opacity = 0.0;
    Animation<double> show{"show", {0, 1}, {}, start, 0.001};
    // Without the forwards fill the opacity would drop back to its resting 0 as soon as the short
    // ramp ended, and the text would flash for a millisecond.
    show.fill = FillMode::forwards;
    Animation<double> hide{"hide", {1, 0}, {}, start + duration, 0.001};
    hide.fill = FillMode::forwards;
    // `hide` comes after `show`, because once both are holding their end values the later one has
    // to win.
    container.opacity.animations = {show, hide};
    TextContent content;
    content.text = std::move(text);
    content.fontSize = 24;
    content.color = {1, 1, 0, 1};
    Layer label = Layer::make("text", box, std::move(content));
    label.shadow = LayerShadow{{0, 0, 0, 1}, 4, 1.0, {2, -2}, std::nullopt};
    container.sublayers.push_back(std::move(label));
    return container;
}

// Everything a tree can hold: animated gradient background with particles, shadow, rounded video,
// a timed text and the cursor highlight with a click.
LayerTree everything() {
    VideoBackground background;
    background.style = VideoBackground::BackgroundStyle::animatedGradient;
    background.animatedGradientDirection = VideoBackground::AnimatedGradientDirection::circular;
    background.particleOverlayEnabled = true;
    background.particleStyle = VideoBackground::ParticleOverlayStyle::dust;
    background.particleDensity = VideoBackground::ParticleDensity::dense;
    background.particleOpacity = 1.0;
    LayerTree tree = makeExportLayerTree(background, 320, 180);
    Layer overlay = Layer::make("overlay", {0, 0, 320, 180});
    overlay.sublayers.push_back(textOverlay("Hello", 1.0, 2.0, {100, 20, 120, 40}));
    model::CursorHighlightConfig config;
    config.enabled = true;
    const std::vector<model::CursorEvent> events{{0.5, {0.1, 0.1}, model::CursorEvent::EventType::click},
                                                 {2.0, {0.9, 0.8}, model::CursorEvent::EventType::click}};
    // The result is dereferenced without a check, which relies on the highlight being enabled and
    // the event list not being empty.
    overlay.sublayers.push_back(*addCursorHighlightLayers(events, config, 320, 180, 4.0));
    // Sublayers are drawn in list order, so appending the overlay puts the text and the highlight
    // above the video.
    tree.root.sublayers.push_back(std::move(overlay));
    return tree;
}

TEST(LayerTreeRendererTest, DrawsWhatThePlainPainterDrawsAtEveryTime) {
    const LayerTree tree = everything();
    const LayerTreeRenderer renderer(tree, 320, 180);
    const graphics::Frame video = quadrants(320, 180);
    // The times cover different states of the tree: 0.6 and 2.1 fall just after the clicks, the
    // text is up at 1.5 and 2.1 and gone by 3.5, and 9.0 lies past the 4.0 given to the highlight.
    for (const double t : {0.0, 0.6, 1.5, 2.1, 3.5, 9.0}) {
        SCOPED_TRACE(t);
        PaintContext context;
        context.time = t;
        context.video = &video;
        const graphics::Frame reference = paintLayerTree(tree, 320, 180, context);
        const graphics::Frame drawn = renderer.render(video, t);
        // Stops on a wrong width, since the comparison below reads the reference at the drawn
        // frame's coordinates. The limit there is one percent of the canvas, 576 of 57600 pixels.
        ASSERT_EQ(drawn.width(), 320);
        // Both resample the video and the rasters a little differently: only edge pixels may differ.
        EXPECT_LT(differingPixels(drawn, reference, 24), 320 * 180 / 100);
    }
}

TEST(LayerTreeRendererTest, TheVideoFillsTheInsetWithRoundedCornersOverTheBackground) {
    VideoBackground background;
    background.style = VideoBackground::BackgroundStyle::solid;
    background.primaryColor = "#0000FF";
    // The inset is a share of the shorter side: 0.1 of 200 leaves 20 pixels on each side.
    background.insetPercent = 0.1;
    background.cornerRadius = 108;  // 20 pixels on this canvas, a fifth of a 1080p one
    background.shadowEnabled = false;
    const LayerTreeRenderer renderer(makeExportLayerTree(background, 400, 200), 400, 200);
    // A video of another aspect is scaled evenly and cut, never stretched: its middle stays in the
    // middle of the inset (360 x 160 at (20, 20)).
    const graphics::Frame drawn = renderer.render(quadrants(200, 200), 0);
    EXPECT_EQ(drawn.pixel(5, 5), testpixels::kBlue) << "background around the inset";
    // This point is inside the inset rectangle but not inside its rounding: the corner's arc has
    // its centre at (40, 40) and radius 20, while (22, 22) is about 25.5 away.
    EXPECT_EQ(drawn.pixel(22, 22), testpixels::kBlue) << "outside the rounded corner";
    // The next four samples sit 10 pixels either side of the canvas centre (200, 100), one in each
    // quadrant, so an offset or mirrored video would change at least one of them.
    EXPECT_EQ(drawn.pixel(190, 90), testpixels::kRed);
    EXPECT_EQ(drawn.pixel(210, 90), testpixels::kGreen);
    EXPECT_EQ(drawn.pixel(190, 110), testpixels::kBlue);
    EXPECT_EQ(drawn.pixel(210, 110), testpixels::kWhite);
    // Filling scales the 200 x 200 video by 1.8 to 360 x 360 and cuts its height to 160. Fitting
    // it whole would give 160 x 160 from x = 120 to 280, leaving background at x = 45.
    EXPECT_EQ(drawn.pixel(45, 60), testpixels::kRed) << "a square video fills the inset's width";

    // Split layouts pass an inset of 0: the video covers the whole frame.
    background.insetPercent = 0;
    background.cornerRadius = 0;
    const LayerTreeRenderer full(makeExportLayerTree(background, 400, 200), 400, 200);
    const graphics::Frame whole = full.render(quadrants(400, 200), 0);
    EXPECT_EQ(whole.pixel(0, 0), testpixels::kRed);
    EXPECT_EQ(whole.pixel(399, 199), testpixels::kWhite);
}

TEST(LayerTreeRendererTest, TimedTextShowsOnlyWithinItsSpan) {
    LayerTree tree{Layer::make("root", {0, 0, 320, 180})};
    tree.root.sublayers.push_back(Layer::make("video", {0, 0, 320, 180}, VideoContent{}));
    tree.root.sublayers.push_back(textOverlay("Hello", 2.0, 1.5, {100, 60, 120, 60}));
    const LayerTreeRenderer renderer(std::move(tree), 320, 180);
    const graphics::Frame black = testpixels::solid(320, 180, testpixels::kBlack);
    // Counts pixels inside the label's box that are strongly red and hardly blue. Over a black
    // video the yellow text is what can pass, and the black shadow cannot.
    auto yellowPixels = [&](double t) {
        const graphics::Frame drawn = renderer.render(black, t);
        int count = 0;
        for (int y = 60; y < 120; ++y) {
            for (int x = 100; x < 220; ++x)
                count += testpixels::redOf(drawn.pixel(x, y)) > 200 && testpixels::blueOf(drawn.pixel(x, y)) < 60;
        }
        return count;
    };
    // The samples lie 10 ms either side of the span from 2.0 to 3.5, enough to clear the 1 ms
    // ramps.
    EXPECT_EQ(yellowPixels(1.99), 0);
    EXPECT_GT(yellowPixels(2.01), 50);
    EXPECT_GT(yellowPixels(3.4), 50);
    EXPECT_EQ(yellowPixels(3.51), 0);
}

TEST(LayerTreeRendererTest, TheGlowSitsOnTheEventFromTheTopLeftAndARippleFlashesAtItsClick) {
    model::CursorHighlightConfig config;
    config.enabled = true;
    config.glowColor = "#FF0000";
    config.glowOpacity = 1.0;
    config.clickRippleColor = "#00FF00";
    // The first event is a key press, yet the glow is expected at its position; the ripple is
    // looked for at the click.
    const std::vector<model::CursorEvent> events{
        {0.0, {0.25, 0.1}, model::CursorEvent::EventType::keypress},
        {3.0, {0.75, 0.5}, model::CursorEvent::EventType::click},
    };
    LayerTree tree{Layer::make("root", {0, 0, 1920, 1080})};
    tree.root.sublayers.push_back(Layer::make("video", {0, 0, 1920, 1080}, VideoContent{}));
    tree.root.sublayers.push_back(*addCursorHighlightLayers(events, config, 1920, 1080, 10.0));
    const LayerTreeRenderer renderer(std::move(tree), 1920, 1080);
    const graphics::Frame black = testpixels::solid(1920, 1080, testpixels::kBlack);

    const graphics::Frame start = renderer.render(black, 0);
    EXPECT_GT(testpixels::redOf(start.pixel(480, 108)), 200) << "(0.25, 0.1) is 108 px from the top";
    // Row 972 is 1080 - 108, where the glow would land if y were measured from the bottom.
    EXPECT_LT(testpixels::redOf(start.pixel(480, 972)), 20);
    // The ring of radius 40 around (1440, 540): seen while it flashes, not before or after.
    auto ringGreen = [&](double t) {
        const graphics::Frame drawn = renderer.render(black, t);
        // Takes the strongest green between 20 and 41 pixels right of the click, so the check does
        // not depend on the ring's exact radius at time t. The glow is pure red and the video
        // black, so green can come from the ripple alone.
        int most = 0;
        for (int x = 1440 + 20; x <= 1440 + 41; ++x)
            most = std::max(most, testpixels::greenOf(drawn.pixel(x, 540)));
        return most;
    };
    EXPECT_EQ(ringGreen(2.9), 0);
    EXPECT_GT(ringGreen(3.15), 120);
    EXPECT_EQ(ringGreen(3.6), 0);
    EXPECT_GT(testpixels::redOf(renderer.render(black, 3.0).pixel(1440, 540)), 200) << "the glow reached the click";
}

TEST(LayerTreeRendererTest, ParticlesDependOnlyOnTheSeedAndTheTime) {
    VideoBackground background;
    background.style = VideoBackground::BackgroundStyle::solid;
    background.primaryColor = "#000000";
    background.particleOverlayEnabled = true;
    background.particleStyle = VideoBackground::ParticleOverlayStyle::bokeh;
    background.particleOpacity = 1.0;
    const graphics::Frame video = testpixels::solid(64, 36, testpixels::kBlack);
    // Builds the same tree for every seed and then overwrites the seed in the emitters directly
    // under the root. Layers with other content give a null pointer and are skipped.
    auto treeWithSeed = [&](uint32_t seed) {
        LayerTree tree = makeExportLayerTree(background, 640, 360);
        for (Layer& layer : tree.root.sublayers) {
            if (EmitterContent* emitter = layer.as<EmitterContent>())
                emitter->seed = seed;
        }
        return tree;
    };
    const LayerTreeRenderer one(treeWithSeed(7), 640, 360);
    const LayerTreeRenderer same(treeWithSeed(7), 640, 360);
    const LayerTreeRenderer other(treeWithSeed(8), 640, 360);
    // Frames drawn out of order, on several threads at once, match frames drawn in order.
    std::vector<std::future<graphics::Frame>> late;
    // `t` is captured by value because the loop variable changes while the tasks run. The renderer
    // and the video are captured by reference and must outlive the futures, which holds as `late`
    // is declared after them.
    for (const double t : {4.0, 2.0, 3.0})
        late.push_back(std::async(std::launch::async, [&, t] { return same.render(video, t); }));
    // Uses the same sequence of times as the tasks, so that index i means the same time in both
    // lists.
    const std::vector<graphics::Frame> inOrder{one.render(video, 4.0), one.render(video, 2.0), one.render(video, 3.0)};
    for (size_t i = 0; i < late.size(); ++i)
        EXPECT_EQ(differingPixels(late[i].get(), inOrder[i], 0), 0);
    // Also keeps the exact matches above from passing on empty frames: if no particles were drawn,
    // the two seeds would give the same picture.
    EXPECT_GT(differingPixels(other.render(video, 4.0), inOrder[0], 8), 100);
}

TEST(LayerTreeRendererTest, TheOverlayHookReplacesEachFrameByTheTreeAroundIt) {
    VideoBackground background;
    background.style = VideoBackground::BackgroundStyle::solid;
    background.primaryColor = "#FF0000";
    // A quarter of the shorter side, 40, is 10, which leaves the video 60 x 20 in the middle: (2,
    // 2) is background and (40, 20) is video.
    background.insetPercent = 0.25;
    background.shadowEnabled = false;
    composition::VideoComposition video;
    attachAnimationTool(video, background, {}, 80, 40);
    ASSERT_TRUE(video.overlay);
    EXPECT_EQ(video.renderSize.width, 80);
    graphics::Frame frame = testpixels::solid(80, 40, testpixels::kGreen);
    // The hook redraws the frame it is given, so the time is set beforehand to show that it
    // survives.
    frame.setPresentationTime(testpixels::at(1.5));
    video.overlay(frame, testpixels::at(1.5));
    EXPECT_EQ(frame.pixel(2, 2), testpixels::kRed);
    EXPECT_EQ(frame.pixel(40, 20), testpixels::kGreen);
    EXPECT_EQ(frame.presentationTime(), testpixels::at(1.5));
}

}  // namespace
}  // namespace glimra::render
