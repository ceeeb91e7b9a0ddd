/*
 * Checks the layer tree built from recorded cursor events: a container whose first sublayer is a
 * moving glow, followed by one ripple per click. Events carry a time in seconds and a position as
 * a fraction of the picture, and become key times over the whole duration and points in pixels.
 * The animated properties are then sampled with at() to see what shows at a given moment. When
 * there is nothing to draw, the result is an empty optional, so each test checks it before looking
 * inside.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/render/cursor_highlight_layers.h"

namespace glimra::render {
namespace {

using Type = model::CursorEvent::EventType;

// A default config is switched off, so tests that expect layers start from this one.
model::CursorHighlightConfig enabled() {
    model::CursorHighlightConfig config;
    config.enabled = true;
    return config;
}

TEST(CursorHighlightLayersTest, TheGlowFollowsTheEventsMeasuredFromTheTopLeft) {
    // Given out of order on purpose, and with a scroll and a key press, since the glow follows
    // each kind of event and not just clicks.
    const std::vector<model::CursorEvent> events{
        {4, {0.5, 0.5}, Type::scroll}, {1, {0.25, 0.1}, Type::keypress}, {2, {0.75, 0.9}, Type::click}};
    const std::optional<Layer> container = addCursorHighlightLayers(events, enabled(), 1920, 1080, 8);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->frame().width, 1920);
    const Layer& glow = container->sublayers.at(0);
    EXPECT_EQ(glow.width, 40);
    // Half the width, which makes the square a circle.
    EXPECT_EQ(glow.cornerRadius, 20);
    ASSERT_EQ(glow.position.animations.size(), 1u);
    const Animation<graphics::PointF>& path = glow.position.animations[0];
    EXPECT_EQ(path.key, "cursorPosition");
    EXPECT_EQ(path.duration, 8);
    // Ordered by time: key times 0.125, 0.25, 0.5 of the 8 s.
    EXPECT_EQ(path.keyTimes, (std::vector<double>{0.125, 0.25, 0.5}));
    // 0.25 * 1920 = 480 and 0.1 * 1080 = 108. Counted from the bottom, y would have been 972.
    EXPECT_EQ(path.values[0].x, 480);
    EXPECT_EQ(path.values[0].y, 108);
    EXPECT_EQ(glow.position.at(0).y, 108) << "held at the first point before it";
    // Halfway between 480 at 1 s and 1440 at 2 s, so the movement is linear.
    EXPECT_EQ(glow.position.at(1.5).x, 960);
    EXPECT_EQ(glow.position.at(7).x, 960) << "held at the last point after it";
}

TEST(CursorHighlightLayersTest, ClicksMakeRipplesThatFlashAtTheirTime) {
    // Only the click and the double click get a ripple; the key press and the scroll still move
    // the glow.
    const std::vector<model::CursorEvent> events{{1, {0.5, 0.5}, Type::keypress},
                                                 {3, {0.25, 0.1}, Type::click},
                                                 {5, {0.1, 0.1}, Type::scroll},
                                                 {6, {0.9, 0.9}, Type::doubleClick}};
    std::optional<Layer> container = addCursorHighlightLayers(events, enabled(), 1920, 1080, 10);
    ASSERT_TRUE(container);
    ASSERT_EQ(container->sublayers.size(), 3u) << "the glow and two ripples";
    const Layer& ripple = container->sublayers[1];
    EXPECT_EQ(ripple.position.value.x, 480);
    EXPECT_EQ(ripple.position.value.y, 108);
    EXPECT_EQ(ripple.width, 80);
    EXPECT_EQ(ripple.opacity.animations.at(0).beginTime, 3);
    EXPECT_EQ(ripple.scale.animations.at(0).beginTime, 3);
    // Invisible up to the click at 3 s, at 0.8 after 0.15 s, and gone again by 3.6 s.
    EXPECT_EQ(ripple.opacity.at(2.9), 0);
    EXPECT_NEAR(ripple.opacity.at(3.15), 0.8, 1e-9);
    EXPECT_EQ(ripple.opacity.at(3.6), 0);
    // Outside its animation the scale holds its first value, 0.2, or its last, 1. Neither is seen,
    // because the opacity is 0 at those times.
    EXPECT_NEAR(ripple.scale.at(2), 0.2, 1e-12);
    EXPECT_NEAR(ripple.scale.at(9), 1.0, 1e-12);
    EXPECT_NEAR(ripple.as<ShapeContent>()->strokeColor->a, 0.8, 1e-6);
    // Ripples follow the order of the events, so the second belongs to the double click at 6 s.
    EXPECT_EQ(container->sublayers[2].opacity.animations[0].beginTime, 6);

    model::CursorHighlightConfig noRipples = enabled();
    noRipples.clickRippleEnabled = false;
    container = addCursorHighlightLayers(events, noRipples, 1920, 1080, 10);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->sublayers.size(), 1u);
    EXPECT_TRUE(container->sublayers[0].position.isAnimated()) << "the glow still moves";
}

TEST(CursorHighlightLayersTest, NothingWhenOffEmptyOrTimeless) {
    const std::vector<model::CursorEvent> one{{1, {0.5, 0.5}, Type::click}};
    const double nan = std::nan("");
    // In turn: switched off, no events, no duration, a NaN duration, and a single event whose time
    // is NaN. The last one leaves no usable event, which counts as having none.
    EXPECT_FALSE(addCursorHighlightLayers(one, model::CursorHighlightConfig{}, 1920, 1080, 8));
    EXPECT_FALSE(addCursorHighlightLayers({}, enabled(), 1920, 1080, 8));
    EXPECT_FALSE(addCursorHighlightLayers(one, enabled(), 1920, 1080, 0));
    EXPECT_FALSE(addCursorHighlightLayers(one, enabled(), 1920, 1080, nan));
    EXPECT_FALSE(addCursorHighlightLayers({{nan, {0.5, 0.5}, Type::click}}, enabled(), 1920, 1080, 8));
    // Events beyond the timeline are held to its end; unusable ones are skipped.
    const std::optional<Layer> held = addCursorHighlightLayers(
        {{-1, {0.5, 0.5}, Type::click}, {1, {nan, 0.5}, Type::click}, {20, {0.5, 0.5}, Type::click}}, enabled(), 100,
        100, 8);
    ASSERT_TRUE(held);
    // -1 s is moved to 0 and 20 s to 8, giving key times 0 and 1. The event at 1 s has a NaN
    // position and is dropped; had it stayed, there would be a 0.125 between them.
    EXPECT_EQ(held->sublayers[0].position.animations[0].keyTimes, (std::vector<double>{0, 1}));
}

}  // namespace
}  // namespace glimra::render
