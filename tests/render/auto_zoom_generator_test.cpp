#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/render/auto_zoom_generator.h"

namespace glimra::render {
namespace {

using model::AutoZoomConfig;
using model::CursorEvent;
using model::Point;
using model::Rect;
using model::ZoomPanKeyframe;
using EventType = CursorEvent::EventType;
using Preset = AutoZoomConfig::AutoZoomPreset;

constexpr Rect kFull{{0, 0}, {1, 1}};

CursorEvent event(double time, double x, double y, EventType type = EventType::click) {
    return CursorEvent{time, {x, y}, type};
}

// A square of side 1 / factor centred on (x, y) that needs no pushing inside the frame.
Rect centred(double x, double y, double factor) {
    const double side = 1 / factor;
    return {{x - side / 2, y - side / 2}, {side, side}};
}

struct Expected {
    double time;
    Rect rect;
};

void expectKeyframes(const std::vector<ZoomPanKeyframe>& actual, const std::vector<Expected>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("keyframe " + std::to_string(i));
        EXPECT_NEAR(actual[i].time, expected[i].time, 1e-9);
        EXPECT_NEAR(actual[i].rect.origin.x, expected[i].rect.origin.x, 1e-9);
        EXPECT_NEAR(actual[i].rect.origin.y, expected[i].rect.origin.y, 1e-9);
        EXPECT_NEAR(actual[i].rect.size.width, expected[i].rect.size.width, 1e-9);
        EXPECT_NEAR(actual[i].rect.size.height, expected[i].rect.size.height, 1e-9);
        EXPECT_EQ(actual[i].rotation, 0);
    }
}

std::vector<double> timesOf(const std::vector<ZoomPanKeyframe>& keyframes) {
    std::vector<double> times;
    for (const ZoomPanKeyframe& keyframe : keyframes)
        times.push_back(keyframe.time);
    return times;
}

TEST(AutoZoomGeneratorTest, NoEventsGiveNoKeyframesInEitherMode) {
    EXPECT_TRUE(AutoZoomGenerator::generateKeyframes({}, AutoZoomConfig{}, 10).empty());
    EXPECT_TRUE(AutoZoomGenerator::generateSmoothFollowKeyframes({}, AutoZoomConfig{}, 10).empty());
}

TEST(AutoZoomGeneratorTest, ZoomRectangleStaysInsideTheFrameAndRefusesUnusableFactors) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        Point centre;
        double factor;
        Rect expected;
    } cases[] = {
        {"centred", {0.5, 0.5}, 2, {{0.25, 0.25}, {0.5, 0.5}}},
        {"pushed in from the edges", {0.95, 0.05}, 2, {{0.5, 0}, {0.5, 0.5}}},
        {"factor below 1: larger than the frame at the origin", {0.9, 0.9}, 0.5, {{0, 0}, {2, 2}}},
        {"factor 1", {0.2, 0.7}, 1, kFull},
        {"factor 0", {0.5, 0.5}, 0, kFull},
        {"negative factor", {0.5, 0.5}, -2, kFull},
        {"infinite factor", {0.5, 0.5}, inf, kFull},
        {"factor not a number", {0.5, 0.5}, std::nan(""), kFull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AutoZoomGenerator::zoomRect(c.centre, c.factor), c.expected);
    }
}

TEST(AutoZoomGeneratorTest, EventGroupDerivedValues) {
    const AutoZoomGenerator::EventGroup empty;
    EXPECT_EQ(empty.startTime(), 0);
    EXPECT_EQ(empty.endTime(), 0);
    EXPECT_EQ(empty.centroid(), (Point{0.5, 0.5}));
    EXPECT_EQ(empty.dominantType(), EventType::click);

    const AutoZoomGenerator::EventGroup burst{{event(1, 0.2, 0.4, EventType::keypress),
                                               event(1.5, 0.4, 0.6, EventType::scroll),
                                               event(2, 0.6, 0.8, EventType::keypress)}};
    EXPECT_EQ(burst.startTime(), 1);
    EXPECT_EQ(burst.endTime(), 2);
    EXPECT_NEAR(burst.centroid().x, 0.4, 1e-12);
    EXPECT_NEAR(burst.centroid().y, 0.6, 1e-12);
    // Priority: doubleClick, click, scroll, keypress.
    EXPECT_EQ(burst.dominantType(), EventType::scroll);
    AutoZoomGenerator::EventGroup withClicks = burst;
    withClicks.events.push_back(event(2.5, 0.5, 0.5, EventType::click));
    EXPECT_EQ(withClicks.dominantType(), EventType::click);
    withClicks.events.push_back(event(3, 0.5, 0.5, EventType::doubleClick));
    EXPECT_EQ(withClicks.dominantType(), EventType::doubleClick);
}

TEST(AutoZoomGeneratorTest, GapEqualToTheMergeThresholdStaysInTheBurst) {
    const std::vector<CursorEvent> events{event(2, 0.5, 0.5), event(2.75, 0.5, 0.5), event(3.5625, 0.5, 0.5)};
    const auto groups = AutoZoomGenerator::groupEvents(events, 0.75);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].events.size(), 2u);
    EXPECT_EQ(groups[1].events.size(), 1u);
    EXPECT_EQ(groups[1].startTime(), 3.5625);

    // The same in the keyframes: one zoom for the first two events; the second burst starts before
    // the first has zoomed out, and their keyframes interleave.
    AutoZoomConfig config;
    config.mergeThreshold = 0.75;
    const Rect zoomed = centred(0.5, 0.5, 1.5);
    expectKeyframes(AutoZoomGenerator::generateKeyframes(events, config, 100), {{0, kFull},
                                                                                {1.7, kFull},
                                                                                {2, zoomed},
                                                                                {3.2625, kFull},
                                                                                {3.5625, zoomed},
                                                                                {3.75, zoomed},
                                                                                {4.15, kFull},
                                                                                {4.5625, zoomed},
                                                                                {4.9625, kFull}});
}

TEST(AutoZoomGeneratorTest, GroupedModeLeadsInWithTheFullFrameOnlyForALateFirstBurst) {
    AutoZoomConfig config;
    config.zoomInDuration = 0.08;
    const Rect zoomed = centred(0.5, 0.5, 1.5);
    // Starting at 0.1 s or earlier: the first keyframe is the zoom-in's full frame, not one at 0.
    expectKeyframes(AutoZoomGenerator::generateKeyframes({event(0.1, 0.5, 0.5)}, config, 10),
                    {{0.02, kFull}, {0.1, zoomed}, {1.1, zoomed}, {1.5, kFull}});
    expectKeyframes(AutoZoomGenerator::generateKeyframes({event(0.2, 0.5, 0.5)}, config, 10),
                    {{0, kFull}, {0.12, kFull}, {0.2, zoomed}, {1.2, zoomed}, {1.6, kFull}});
}

TEST(AutoZoomGeneratorTest, GroupedModeZoomsByTheBurstsDominantType) {
    const struct {
        const char* name;
        Preset preset;
        std::vector<EventType> types;
        double factor;  // 1: every keyframe shows the full frame
    } cases[] = {
        {"click with double click: no extra zoom",
         Preset::defaultPreset,
         {EventType::click, EventType::doubleClick},
         1.5},
        {"key presses", Preset::defaultPreset, {EventType::keypress, EventType::keypress}, 1.2},
        {"scroll beats key presses", Preset::defaultPreset, {EventType::keypress, EventType::scroll}, 1.1},
        {"Click Focus typing", Preset::clickFocus, {EventType::keypress}, 1.0},
        {"Click Focus scrolling", Preset::clickFocus, {EventType::scroll, EventType::keypress}, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CursorEvent> events;
        for (size_t i = 0; i < c.types.size(); ++i)
            events.push_back(event(2 + 0.25 * i, 0.5, 0.5, c.types[i]));
        const auto keyframes = AutoZoomGenerator::generateKeyframes(events, AutoZoomConfig::forPreset(c.preset), 10);
        ASSERT_EQ(keyframes.size(), 5u);
        EXPECT_NEAR(keyframes[2].rect.size.width, 1 / c.factor, 1e-12);
        EXPECT_EQ(keyframes[2].rect, keyframes[3].rect);
        EXPECT_EQ(keyframes[4].rect, kFull);
    }
}

TEST(AutoZoomGeneratorTest, GroupedModeClampsOnlyHoldAndZoomOutToTheDuration) {
    const Rect zoomed = centred(0.5, 0.5, 1.5);
    // Hold and zoom out both land on the end; the thinning keeps the first of them.
    expectKeyframes(AutoZoomGenerator::generateKeyframes({event(9.5, 0.5, 0.5)}, AutoZoomConfig{}, 10),
                    {{0, kFull}, {9.2, kFull}, {9.5, zoomed}, {10, zoomed}});
    // An event after the end still zooms in after it.
    expectKeyframes(AutoZoomGenerator::generateKeyframes({event(12, 0.5, 0.5)}, AutoZoomConfig{}, 10),
                    {{0, kFull}, {10, zoomed}, {11.7, kFull}, {12, zoomed}});
}

TEST(AutoZoomGeneratorTest, EventsAreSortedAndThinningComparesWithTheLastKeptKeyframe) {
    AutoZoomConfig config;
    config.mergeThreshold = 0;
    config.zoomInDuration = 0;
    config.holdDuration = 0;
    config.zoomOutDuration = 0;
    // Every event its own burst, all four keyframes of a burst at the event's time; given out of order.
    const std::vector<CursorEvent> events{event(1.09, 0.5, 0.5), event(1.0, 0.5, 0.5), event(1.06, 0.5, 0.5),
                                          event(1.03, 0.5, 0.5)};
    const auto keyframes = AutoZoomGenerator::generateKeyframes(events, config, 10);
    // 1.03 is too close to 1.0; 1.06 is far enough from 1.0, the last kept one; 1.09 is too close to it.
    EXPECT_EQ(timesOf(keyframes), (std::vector<double>{0, 1.0, 1.06}));
    // Of equal times the first made is kept: the zoom-in's full frame.
    EXPECT_EQ(keyframes[1].rect, kFull);
    EXPECT_NE(keyframes[1].id, keyframes[2].id);
}

TEST(AutoZoomGeneratorTest, SmoothFollowClickZoomsInHoldsReturnsToFollowAndGoesIdle) {
    const Rect follow = centred(0.5, 0.5, 1.3);
    expectKeyframes(AutoZoomGenerator::generateSmoothFollowKeyframes({event(2, 0.45, 0.55)}, AutoZoomConfig{}, 10),
                    {{0, kFull},
                     {1.85, follow},
                     {2, centred(0.5, 0.5, 1.5)},
                     {3, centred(0.5, 0.5, 1.5)},
                     {3.4, follow},
                     {5, follow},
                     {5.8, kFull}});
    // A double click zooms 1.3 times further; a click earlier than half the lead time loses its
    // follow keyframe at 0 to the opening full frame.
    const Rect doubleZoom = centred(0.5, 0.5, 1.5 * 1.3);
    expectKeyframes(AutoZoomGenerator::generateSmoothFollowKeyframes({event(0.1, 0.5, 0.5, EventType::doubleClick)},
                                                                     AutoZoomConfig{}, 10),
                    {{0, kFull}, {0.1, doubleZoom}, {1.1, doubleZoom}, {1.5, follow}, {3.1, follow}, {3.9, kFull}});
    // Too little time left after the last event: no return to the full frame.
    expectKeyframes(
        AutoZoomGenerator::generateSmoothFollowKeyframes({event(2, 0.5, 0.5)}, AutoZoomConfig{}, 5),
        {{0, kFull}, {1.85, follow}, {2, centred(0.5, 0.5, 1.5)}, {3, centred(0.5, 0.5, 1.5)}, {3.4, follow}});
}

TEST(AutoZoomGeneratorTest, SmoothFollowSnapsPositionsToTheGridCentres) {
    const struct {
        int gridSize;
        double x;
        double snapped;
    } cases[] = {
        {3, 0.0, 1.0 / 6}, {3, 1.0, 5.0 / 6}, {3, 0.5, 0.5}, {3, 0.34, 0.5},
        {4, 0.3, 0.375},   {1, 0.1, 0.5},     {0, 0.9, 0.5}, {-2, 0.0, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("grid " + std::to_string(c.gridSize) + ", x " + std::to_string(c.x));
        AutoZoomConfig config;
        config.regionGridSize = c.gridSize;
        config.smoothFollowZoomScale = 100;  // small enough never to be pushed inside the frame
        const auto keyframes =
            AutoZoomGenerator::generateSmoothFollowKeyframes({event(1, c.x, c.x, EventType::scroll)}, config, 10);
        ASSERT_GE(keyframes.size(), 2u);
        EXPECT_NEAR(keyframes[1].rect.origin.x + keyframes[1].rect.size.width / 2, c.snapped, 1e-12);
        EXPECT_NEAR(keyframes[1].rect.origin.y + keyframes[1].rect.size.height / 2, c.snapped, 1e-12);
    }
}

TEST(AutoZoomGeneratorTest, SmoothFollowScrollsPanAndTypingZoomsUnlessSkipped) {
    const Rect lowLeft = AutoZoomGenerator::zoomRect({1.0 / 6, 1.0 / 6}, 1.3);
    const Rect highRight = AutoZoomGenerator::zoomRect({5.0 / 6, 5.0 / 6}, 1.3);
    const Rect centre = centred(0.5, 0.5, 1.3);
    const AutoZoomConfig defaults;
    AutoZoomConfig noTypingZoom;
    noTypingZoom.typingZoomScale = 1.0;

    // A scroll into another cell pans from the last position.
    expectKeyframes(AutoZoomGenerator::generateSmoothFollowKeyframes(
                        {event(1, 0.1, 0.1, EventType::scroll), event(3, 0.9, 0.9, EventType::scroll)}, defaults, 10),
                    {{0, kFull}, {1, lowLeft}, {2.6, lowLeft}, {3, highRight}, {6, highRight}, {6.8, kFull}});
    // A scroll in the same cell adds nothing, but the idle return counts from it.
    const std::vector<Expected> clickThenQuiet{
        {0, kFull},  {0.85, centre}, {1, centred(0.5, 0.5, 1.5)}, {2, centred(0.5, 0.5, 1.5)}, {2.4, centre},
        {8, centre}, {8.8, kFull}};
    expectKeyframes(AutoZoomGenerator::generateSmoothFollowKeyframes(
                        {event(1, 0.5, 0.5), event(5, 0.45, 0.55, EventType::scroll)}, defaults, 20),
                    clickThenQuiet);
    // So does a key press when typing does not zoom.
    expectKeyframes(AutoZoomGenerator::generateSmoothFollowKeyframes(
                        {event(1, 0.5, 0.5), event(5, 0.9, 0.1, EventType::keypress)}, noTypingZoom, 20),
                    clickThenQuiet);
    // Typing that zooms leads in from the last follow position, or from the full frame without one.
    const Rect typed = AutoZoomGenerator::zoomRect({5.0 / 6, 1.0 / 6}, 1.2);
    const Rect typedFollow = AutoZoomGenerator::zoomRect({5.0 / 6, 1.0 / 6}, 1.3);
    expectKeyframes(AutoZoomGenerator::generateSmoothFollowKeyframes(
                        {event(1, 0.5, 0.5, EventType::scroll), event(5, 0.9, 0.1, EventType::keypress)}, defaults, 20),
                    {{0, kFull}, {1, centre}, {4.7, centre}, {5, typed}, {8, typedFollow}, {8.8, kFull}});
    expectKeyframes(
        AutoZoomGenerator::generateSmoothFollowKeyframes({event(2, 0.9, 0.1, EventType::keypress)}, defaults, 20),
        {{0, kFull}, {1.7, kFull}, {2, typed}, {5, typedFollow}, {5.8, kFull}});
    // Only skipped events: the idle return is the full frame alone.
    expectKeyframes(
        AutoZoomGenerator::generateSmoothFollowKeyframes({event(2, 0.9, 0.1, EventType::keypress)}, noTypingZoom, 10),
        {{0, kFull}, {5.8, kFull}});
}

}  // namespace
}  // namespace glimra::render
