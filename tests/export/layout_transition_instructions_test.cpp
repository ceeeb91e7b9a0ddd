// The layer instructions of layout transitions: how the timeline is cut around them, where each
// style moves the panels, and which layer lies on top.
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/export/layout_transition_instructions.h"
#include "tests/preview/preview_composition_fixtures.h"

namespace glimra::exporter {
namespace {

using composition::VideoInstruction;
using model::LayoutState;
using model::Rect;
using preview::testing::expectRectNear;
using preview::testing::makeComposition;
using preview::testing::makeProject;
using preview::testing::placedRect;
using preview::testing::seconds;
using Mode = model::VideoLayout::LayoutMode;
using Order = model::VideoLayout::StackOrder;
using Style = model::LayoutTransitionStyle;

constexpr model::Size kRender{1920, 1080};
const LayoutState kCamera{Mode::fullscreen, 0.6, Order::cameraOnTop, false};
const LayoutState kScreen{Mode::fullscreen, 0.6, Order::screenOnTop, false};
const LayoutState kSideBySide{Mode::sideBySide, 0.6, Order::cameraOnTop, false};
const LayoutState kCameraWithInset{Mode::fullscreen, 0.6, Order::cameraOnTop, true};

model::LayoutTransitionSegment transition(double time, double duration, LayoutState from, LayoutState to,
                                          Style style = Style::morph) {
    model::LayoutTransitionSegment t;
    t.time = time;
    t.duration = duration;
    t.fromLayout = from;
    t.toLayout = to;
    t.style = style;
    return t;
}

std::vector<std::pair<double, double>> rangesOf(const std::vector<VideoInstruction>& instructions) {
    std::vector<std::pair<double, double>> ranges;
    for (const VideoInstruction& i : instructions)
        ranges.emplace_back(i.timeRange.start.seconds(), i.timeRange.end().seconds());
    return ranges;
}

class LayoutTransitions : public ::testing::Test {
protected:
    const composition::CompositionTrack& camera() const { return *composition.track(1); }
    const composition::CompositionTrack& screen() const { return *composition.track(2); }
    TransitionTracks tracks() const { return {camera(), screen()}; }

    std::vector<VideoInstruction> style(Style s, LayoutState from = kCamera, LayoutState to = kCamera) const {
        return buildLayoutTransitionInstructions(project, tracks(), {seconds(4), seconds(5), from, to, s}, kRender);
    }
    // Where a layer puts its track's stored picture at a time.
    Rect placed(const VideoInstruction& instruction, size_t layer, MediaTime at) const {
        const composition::LayerInstruction& l = instruction.layers.at(layer);
        return placedRect(l, (l.trackId() == 1 ? camera() : screen()).naturalSize, at);
    }

    composition::Composition composition = makeComposition({{1920, 1080}, {1920, 1080}});
    model::TimelineProject project = makeProject(10);
};

TEST_F(LayoutTransitions, TimelineCutsStaticSpansAroundNormalisedTransitions) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> transitions;  // time, duration
        std::vector<std::pair<double, double>> ranges;
    };
    const Case cases[] = {
        {"one in the middle", {{4, 1}}, {{0, 4}, {4, 5}, {5, 10}}},
        {"at 0 and at the end", {{0, 1}, {9, 1}}, {{0, 1}, {1, 9}, {9, 10}}},
        {"back to back", {{2, 1}, {3, 1}}, {{0, 2}, {2, 3}, {3, 4}, {4, 10}}},
        {"overlapping", {{2, 1}, {2.5, 1}}, {{0, 2}, {2, 3}, {3, 4}, {4, 10}}},
        {"a long one delays the next", {{2, 3}, {4, 1}}, {{0, 2}, {2, 5}, {5, 6}, {6, 10}}},
        {"past the end", {{9.5, 1}}, {{0, 9.5}, {9.5, 10}}},
        {"none left", {{10, 1}}, {{0, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project.layoutTransitions.clear();
        for (const auto& [time, duration] : c.transitions)
            project.layoutTransitions.push_back(transition(time, duration, kCamera, kSideBySide));
        EXPECT_EQ(rangesOf(buildTransitionTimelineInstructions(project, tracks(), seconds(10), kRender)), c.ranges);
    }
    EXPECT_TRUE(buildTransitionTimelineInstructions(project, tracks(), seconds(0), kRender).empty());

    // The duration handed in is the project's rounded up to a tick; a transition starting after the
    // project's own end has its end cut before its start and is left out.
    project = makeProject(9.9996);
    project.layoutTransitions = {transition(9.9997, 1, kCamera, kSideBySide)};
    EXPECT_EQ(rangesOf(buildTransitionTimelineInstructions(project, tracks(), seconds(9.9996), kRender)),
              (std::vector<std::pair<double, double>>{{0, 10}}));
}

TEST_F(LayoutTransitions, StaticSpansShowTheStateLeftBehind) {
    // The start layout is used without transitions too; the span after a transition shows its to state
    // even when the next one claims another from state.
    project.transitionStartLayout = kScreen;
    project.layoutTransitions = {transition(2, 1, kScreen, kCamera), transition(6, 1, kSideBySide, kScreen)};
    const auto instructions = buildTransitionTimelineInstructions(project, tracks(), seconds(10), kRender);
    ASSERT_EQ(instructions.size(), 5u);
    const Rect whole{{0, 0}, kRender};
    expectRectNear(placed(instructions[0], 1, seconds(0)), whole);  // the screen fills [0, 2)
    expectRectNear(placed(instructions[2], 0, seconds(3)), whole);  // the camera fills [3, 6)
    EXPECT_LT(placed(instructions[2], 1, seconds(3)).maxX(), 0);    // the screen is off the canvas

    project.layoutTransitions.clear();
    const auto still = buildTransitionTimelineInstructions(project, tracks(), seconds(10), kRender);
    ASSERT_EQ(still.size(), 1u);
    expectRectNear(placed(still[0], 1, seconds(0)), whole);
}

TEST_F(LayoutTransitions, FullscreenFillsAndHidesTheOtherTrackFarOffCanvas) {
    composition = makeComposition({{1440, 1080}, {2880, 1800}});
    const VideoInstruction span = staticSpanInstruction(project, tracks(), kCamera, seconds(0), seconds(10), kRender);
    ASSERT_EQ(span.layers.size(), 2u);
    EXPECT_EQ(span.layers[0].trackId(), 1);  // the camera's layer on top
    expectRectNear(placed(span, 0, seconds(0)), {{0, -180}, {1920, 1440}});
    expectRectNear(placed(span, 1, seconds(0)), {{-3840.3, -2160}, {1.6, 1}});
    EXPECT_EQ(offCanvasRect(kRender), (Rect{{-3840, -2160}, {1, 1}}));
}

TEST_F(LayoutTransitions, ScreenInsetIsListedAboveTheFullFrameCamera) {
    const VideoInstruction span =
        staticSpanInstruction(project, tracks(), kCameraWithInset, seconds(0), seconds(10), kRender);
    EXPECT_EQ(span.layers[0].trackId(), 2);
    expectRectNear(placed(span, 0, seconds(0)), {{1286.4, 698.4}, {576, 324}});
    for (const VideoInstruction& i : style(Style::depthPush, kSideBySide, kCameraWithInset))
        EXPECT_EQ(i.layers[0].trackId(), 2);
    EXPECT_EQ(style(Style::morph, kCameraWithInset, kSideBySide)[0].layers[0].trackId(), 1);
}

TEST_F(LayoutTransitions, TwoPhaseStylesSplitHalfWay) {
    for (const Style s : {Style::slideUp, Style::cardFlip, Style::cubeRotation, Style::depthPush})
        EXPECT_EQ(rangesOf(style(s)), (std::vector<std::pair<double, double>>{{4, 4.5}, {4.5, 5}}));
    for (const Style s : {Style::morph, Style::circleReveal, Style::squeeze})
        EXPECT_EQ(rangesOf(style(s)), (std::vector<std::pair<double, double>>{{4, 5}}));
    // One tick cannot be halved: only the second half is left.
    const auto tick = buildLayoutTransitionInstructions(
        project, tracks(), {seconds(4), seconds(4) + MediaTime{1, 600}, kCamera, kCamera, Style::depthPush}, kRender);
    EXPECT_EQ(tick.size(), 1u);
}

TEST_F(LayoutTransitions, CameraPathOfEachStyle) {
    // The camera fills the canvas before and after; where is its picture at the start, the
    // half-way point (end of the first half, start of the second) and the end?
    struct Case {
        Style style;
        Rect firstHalfEnd;
        Rect secondHalfStart;
    };
    const Rect whole{{0, 0}, kRender};
    const Case cases[] = {
        {Style::depthPush, {{-432, 81}, {1632, 918}}, {{720, 81}, {1632, 918}}},
        {Style::cubeRotation, {{-1392, 27}, {1824, 1026}}, {{1488, 27}, {1824, 1026}}},
        {Style::cardFlip, whole, whole},                     // the strip keeps a 16:9 picture in place
        {Style::slideUp, whole, {{0, 1080}, {1920, 1080}}},  // held, then rising from below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.style));
        const auto instructions = style(c.style);
        ASSERT_EQ(instructions.size(), 2u);
        const MediaTime middle = instructions[1].timeRange.start;
        expectRectNear(placed(instructions[0], 0, seconds(4)), whole);
        expectRectNear(placed(instructions[0], 0, middle), c.firstHalfEnd);
        expectRectNear(placed(instructions[1], 0, middle), c.secondHalfStart);
        expectRectNear(placed(instructions[1], 0, seconds(5)), whole);
        EXPECT_LT(placed(instructions[1], 1, seconds(5)).maxX(), 0);  // the hidden screen stays off
    }
    // Squeeze jumps the camera half a pixel down to its target's strip and glides back.
    expectRectNear(placed(style(Style::squeeze)[0], 0, seconds(4)), {{0, 0.5}, {1920, 1080}});
}

TEST_F(LayoutTransitions, CardFlipShowsAFourByThreeCameraWholeAtTheStrip) {
    composition = makeComposition({{1440, 1080}, {1920, 1080}});
    const auto instructions = style(Style::cardFlip);
    expectRectNear(placed(instructions[0], 0, seconds(4)), {{0, -180}, {1920, 1440}});
    expectRectNear(placed(instructions[0], 0, instructions[1].timeRange.start), {{240, 0}, {1440, 1080}});
}

TEST_F(LayoutTransitions, TrackHiddenOnlyBeforeEntersFromOffCanvas) {
    // The screen goes from hidden (camera fullscreen) to its side-by-side panel.
    const auto morph = style(Style::morph, kCamera, kSideBySide);
    EXPECT_EQ(morph[0].layers[1].transformAt(seconds(4)),
              style(Style::circleReveal, kCamera, kSideBySide)[0].layers[1].transformAt(seconds(4)));
    EXPECT_LT(placed(morph[0], 1, seconds(4)).maxX(), 0);
    EXPECT_GT(placed(morph[0], 1, seconds(5)).minX(), 960);
    const auto push = style(Style::depthPush, kCamera, kSideBySide);
    EXPECT_LT(placed(push[0], 1, push[1].timeRange.start).maxX(), 0);  // off the canvas for the first half
    EXPECT_GT(placed(push[1], 1, push[1].timeRange.start).minX(), 960);
}

}  // namespace
}  // namespace glimra::exporter
