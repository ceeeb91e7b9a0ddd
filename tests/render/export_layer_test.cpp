/*
 * Covers how an animated property gets its value at a given time and how a layer tree is searched.
 * A property has its own value and a list of animations; at() asks which of them show something at
 * that moment, and the last such animation in the list decides. If none does, the property's own
 * value is returned. The tests build these objects by hand and need no drawing.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Glimra/render/export_layer.h"

namespace glimra::render {
namespace {

// Three values at even key times, so with a duration of 2 the first second runs from 10 to 20 and
// the next from 20 to 40.
Animation<double> ramp(double begin, double duration, FillMode fill) {
    Animation<double> a;
    a.values = {10, 20, 40};
    a.keyTimes = {0, 0.5, 1};
    a.beginTime = begin;
    a.duration = duration;
    a.fill = fill;
    return a;
}

TEST(ExportLayerTest, AnimationsShowTheirValuesWithinTheirSpanAndAsTheirFillSays) {
    struct Case {
        const char* name;
        Animation<double> animation;
        double t;
        double expected;
    };
    // At 3.5 s this has run for 2.5 s, which is 0.5 s into the second play, or a quarter of the
    // way: midway from 10 to 20.
    Animation<double> repeating = ramp(1, 2, FillMode::removed);
    repeating.repeatsForever = true;
    // At 0.5 s of 4 the fraction is 0.125, half of the first span of 0.25, hence 15. Evenly spread
    // keys would give 12.5.
    Animation<double> uneven = ramp(0, 4, FillMode::removed);
    uneven.keyTimes = {0, 0.25, 1};
    Animation<double> stepped = ramp(0, 4, FillMode::removed);
    stepped.calculation = CalculationMode::discrete;
    Animation<double> eased = ramp(0, 1, FillMode::removed);
    eased.values = {0, 1};
    eased.keyTimes = {};
    eased.timing = TimingFunction::easeOut;
    Animation<double> instant = ramp(2, 0, FillMode::forwards);
    const Case cases[] = {
        {"before, removed: own value", ramp(1, 2, FillMode::removed), 0.5, -1},
        {"before, backwards: first", ramp(1, 2, FillMode::backwards), 0.5, 10},
        {"at begin", ramp(1, 2, FillMode::removed), 1.0, 10},
        {"between keys", ramp(1, 2, FillMode::removed), 1.5, 15},
        {"second span", ramp(1, 2, FillMode::removed), 2.5, 30},
        {"after, removed: own value", ramp(1, 2, FillMode::removed), 3.0, -1},
        {"after, forwards: last", ramp(1, 2, FillMode::forwards), 3.0, 40},
        {"after, both: last", ramp(1, 2, FillMode::both), 9.0, 40},
        {"repeating, second play", repeating, 3.5, 15},
        {"uneven key times", uneven, 0.5, 15},
        {"held values", stepped, 3.0, 20},
        {"ease out runs ahead at the middle", eased, 0.5, 0.0},
        {"no duration jumps to the end", instant, 2.0, 40},
        {"a time that is not finite", ramp(1, 2, FillMode::both), std::nan(""), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The own value of -1 lies outside every animation's range, so a result of -1 proves that
        // no animation was showing.
        Animated<double> property(-1);
        property.animations.push_back(c.animation);
        // The ease-out curve gives no round number, so it is checked against 0.685 with a
        // tolerance; a linear run would be at 0.5 here.
        if (c.animation.timing == TimingFunction::easeOut) {
            const double v = property.at(c.t);
            EXPECT_NEAR(v, 0.685, 0.005);
        } else {
            EXPECT_DOUBLE_EQ(property.at(c.t), c.expected);
        }
    }
}

TEST(ExportLayerTest, TheLastAnimationAddedWinsWhereSeveralShowAValue) {
    // A timed overlay: shown at 2 s, hidden at 5 s, each switch taking a thousandth of a second.
    Animated<double> opacity(0.0);
    Animation<double> show{"show", {0, 1}, {}, 2, 0.001};
    show.fill = FillMode::forwards;
    // The fill is forwards only: filling backwards too, this animation would show its first value,
    // 1, before the overlay is due to appear.
    Animation<double> hide{"hide", {1, 0}, {}, 5, 0.001};
    hide.fill = FillMode::forwards;
    opacity.animations = {show, hide};
    EXPECT_EQ(opacity.at(1.99), 0);
    EXPECT_EQ(opacity.at(2.01), 1);
    EXPECT_EQ(opacity.at(4.99), 1);
    EXPECT_EQ(opacity.at(5.01), 0);
    // A duration of 0 hides it at the very moment it shows.
    opacity.animations[1].beginTime = 2;
    EXPECT_EQ(opacity.at(2.5), 0);
}

TEST(ExportLayerTest, ColourListsBlendEntryByEntry) {
    Animated<std::vector<graphics::Color>> colors;
    Animation<std::vector<graphics::Color>> cycle;
    cycle.values = {{{1, 0, 0, 1}, {0, 0, 1, 1}}, {{0, 0, 1, 1}, {1, 0, 0, 1}}};
    cycle.duration = 2;
    cycle.repeatsForever = true;
    colors.animations.push_back(cycle);
    const std::vector<graphics::Color> half = colors.at(1.0);
    ASSERT_EQ(half.size(), 2u);
    EXPECT_FLOAT_EQ(half[0].r, 0.5f);
    EXPECT_FLOAT_EQ(half[0].b, 0.5f);
    // At 2.5 s the second play is 0.5 s in, a quarter of the way, so red has dropped from 1 to
    // 0.75.
    EXPECT_FLOAT_EQ(colors.at(2.5)[0].r, 0.75f);
}

TEST(ExportLayerTest, ATreeFindsItsVideoLayerAndKnowsWhatAnimates) {
    LayerTree tree{Layer::make("root", {0, 0, 100, 50})};
    Layer group = Layer::make("group", {10, 10, 80, 30});
    group.sublayers.push_back(Layer::make("video", {0, 0, 80, 30}, VideoContent{}));
    tree.root.sublayers.push_back(Layer::make("still", {0, 0, 100, 50}));
    // The group holding the video is not attached yet, so neither the search nor isAnimated() may
    // find anything. Afterwards both must look through nested layers, and video content counts as
    // animated without any animation on it.
    EXPECT_EQ(tree.videoLayer(), nullptr);
    EXPECT_FALSE(tree.root.isAnimated());
    tree.root.sublayers.push_back(std::move(group));
    ASSERT_NE(tree.videoLayer(), nullptr);
    EXPECT_EQ(tree.videoLayer()->name, "video");
    EXPECT_TRUE(tree.root.isAnimated());
    EXPECT_FALSE(tree.root.sublayers[0].isAnimated());
    const graphics::RectF frame = tree.root.sublayers[1].frame();
    EXPECT_EQ(frame.x, 10);
    EXPECT_EQ(frame.width, 80);
}

}  // namespace
}  // namespace glimra::render
