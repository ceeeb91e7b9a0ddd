/*
 * Cuts an export's duration into consecutive spans and gives each the camera and screen panels it
 * starts with, plus the panels it moves to when something changes. canvasSpans normalizes the
 * transitions and ratio keyframes, splits the time first at the transitions and then at the
 * keyframes, and asks canvasPanelLayers for the panels at each end of a piece. A LayoutState
 * carries the mode, order and stack ratio, while the side-by-side camera share travels separately
 * because it depends on time. The remaining functions tell which tracks cover a span and whether
 * ratio automation has any effect.
 */
#include "Glimra/smart_canvas/core/canvas_spans.h"

#include <algorithm>
#include <cmath>

#include "Glimra/smart_canvas/core/ratio_keyframes.h"

namespace glimra::smart_canvas {
namespace {

using model::LayoutState;
using model::Rect;
using model::Size;
using model::VideoLayout;
using Mode = VideoLayout::LayoutMode;
using Order = VideoLayout::StackOrder;

constexpr double kPipCornerRadius = 16;
constexpr double kPortraitScreenCornerRadius = 32;

Rect moved(Rect rect, double dx, double dy) {
    rect.origin.x += dx;
    rect.origin.y += dy;
    return rect;
}

// A rectangle holding a value that is not a number is not shown.
CanvasPanel panel(const Rect& rect, double cornerRadius) {
    const bool finite = std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) &&
                        std::isfinite(rect.size.width) && std::isfinite(rect.size.height);
    return {finite ? rect : Rect{}, cornerRadius};
}

// The floor of 1 on the height keeps a zero-sized source from dividing by zero.
double aspectOf(Size size) {
    return size.width / std::max(size.height, 1.0);
}

// Only tall, narrow screens count: 1080 by 1920 is 0.5625 and qualifies, 3:4 is 0.75 and does not.
// An empty size has aspect 0 but fails the first test.
bool isPortraitScreen(Size screen) {
    return screen.width < screen.height && aspectOf(screen) < 0.6;
}

// A source alone in fullscreen has no panel beside it and gets no shadow, whatever the setting.
bool panelShadowFor(const LayoutState& state, bool enabled) {
    return state.mode == Mode::fullscreen && !state.showPiP ? false : enabled;
}

// The main source takes the frame inside the background's inset, and the other one, if shown, a
// box at its bottom right. The screen as main is fitted at its own aspect, while the camera as
// main fills the whole frame.
CanvasPanels fullscreenPanels(const LayoutState& state, const CanvasStage& stage) {
    const double W = stage.render.width;
    const double H = stage.render.height;
    const bool styled = stage.background.style != model::VideoBackground::BackgroundStyle::none;
    const double shorter = std::min(W, H);
    // Never more than half the shorter side, so the inner frame cannot turn inside out.
    const double inset = styled ? std::min(shorter * stage.background.insetPercent, shorter / 2) : 0;
    // Without an inset the main panel reaches the canvas edges, so its corners stay square.
    const double insetCorner = styled && stage.background.insetPercent > 0 ? stage.background.cornerRadius : 0;
    const Size inner{W - 2 * inset, H - 2 * inset};

    const bool screenIsMain = state.stackOrder == Order::screenOnTop;
    const Rect main =
        screenIsMain ? moved(canvasAspectFitRect(stage.screen.width, stage.screen.height, inner.width, inner.height),
                             inset, inset)
                     : Rect{{inset, inset}, inner};
    CanvasPanel mainPanel = panel(main, insetCorner);
    // Stays the zero rectangle, meaning not shown, unless the state asks for picture-in-picture.
    CanvasPanel otherPanel{{}, insetCorner};
    if (state.showPiP) {
        const Size other = screenIsMain ? stage.camera : stage.screen;
        // On a 1000 by 500 canvas with an inset of 50, a 4:3 camera becomes 300 by 225. Both
        // margins are 0.03 of the width, 30, which puts it at x = 50 + 900 - 300 - 30 = 620 and y
        // = 195.
        const double w = 0.3 * W;
        const double h = w * other.height / std::max(other.width, 1.0);
        otherPanel = panel({{inset + inner.width - w - 0.03 * W, inset + inner.height - h - 0.03 * W}, {w, h}},
                           kPipCornerRadius);
    }
    // CanvasPanels takes the camera first and the screen second, so main and other swap places
    // with the stack order.
    return screenIsMain ? CanvasPanels{otherPanel, mainPanel} : CanvasPanels{mainPanel, otherPanel};
}

// `share` is the camera's part of the usable width on whichever side it stands. On a 1000 by 500
// canvas the margin and gap are both 30, leaving 910; a share of 0.5 gives two boxes 455 wide, the
// right one starting at 515.
CanvasPanels sideBySidePanels(const LayoutState& state, double share, const CanvasStage& stage, double screenCorner) {
    const double W = stage.render.width;
    const double H = stage.render.height;
    const double margin = 0.06 * H;
    // A share that is not a number fails both comparisons and passes through, and panel() then
    // turns both rectangles into zero ones.
    const double clampedShare = share <= 0 ? 0 : share > 1 ? 1 : share;
    // At either end of the range one source has practically all the width, so no gap is kept for
    // the other.
    const double gap = share > 0.001 && share < 0.999 ? 0.03 * W : 0;
    const double usable = std::max(W - 2 * margin - gap, 1.0);
    const double panelHeight = std::max(H - 2 * margin, 1.0);
    const double cameraWidth = clampedShare * usable;
    const double screenWidth = usable - cameraWidth;
    // Side by side reads the stack order as left and right: the source "on top" stands on the
    // left, which is how baseLayoutState encodes screenOnLeft.
    const bool cameraLeft = state.stackOrder == Order::cameraOnTop;
    const double leftWidth = cameraLeft ? cameraWidth : screenWidth;
    const double rightX = margin + leftWidth + gap;
    const auto place = [&](Size source, double boxX, double boxWidth) {
        return moved(canvasAspectFitRect(source.width, source.height, boxWidth, panelHeight), boxX, margin);
    };
    const Rect camera = place(stage.camera, cameraLeft ? margin : rightX, cameraWidth);
    const Rect screen = place(stage.screen, cameraLeft ? rightX : margin, screenWidth);
    return {panel(camera, stage.panelCornerRadius), panel(screen, screenCorner)};
}

// Stacks the two sources in rows that together use the whole usable height. On a 1000 by 1000
// canvas the margin is 40 and the gap 20, leaving 900; a top share of 0.4 gives a row of 360 at y
// = 40 and one of 540 at y = 420, ending at 960.
CanvasPanels stackedPanels(const LayoutState& state, const CanvasStage& stage, double screenCorner) {
    const double W = stage.render.width;
    const double H = stage.render.height;
    const double margin = 0.04 * W;
    const double usableWidth = W - 2 * margin;
    const double usableHeight = H - 2 * margin - 0.02 * H;
    const bool screenOnTop = state.stackOrder == Order::screenOnTop;
    // The state's ratio is the screen's share wherever the screen stands, so a ratio of 0.6 with
    // the camera on top gives the top row 0.4.
    const double topShare = screenOnTop ? state.stackRatio : 1 - state.stackRatio;
    const double topHeight = usableHeight * topShare;
    // A panel capped at the usable width keeps its height: the frame fills it, cropped at the sides.
    const auto place = [&](Size source, double y, double height) {
        const double w = std::min(usableWidth, aspectOf(source) * height);
        return Rect{{margin + (usableWidth - w) / 2, y}, {w, height}};
    };
    const Rect top = place(screenOnTop ? stage.screen : stage.camera, margin, topHeight);
    const Rect bottom =
        place(screenOnTop ? stage.camera : stage.screen, margin + topHeight + 0.02 * H, usableHeight * (1 - topShare));
    return {panel(screenOnTop ? bottom : top, stage.panelCornerRadius),
            panel(screenOnTop ? top : bottom, screenCorner)};
}

// `layout` is the arrangement at the segment's start; with a transition set, the segment moves
// from it to the transition's toLayout.
struct Segment {
    LayoutState layout;
    double start = 0;
    double end = 0;
    std::optional<model::LayoutTransitionSegment> transition;
};

// Static stretches between the transitions, each transition a segment of its own.
std::vector<Segment> layoutSegments(LayoutState state, const std::vector<model::LayoutTransitionSegment>& transitions,
                                    double end) {
    // For an end of 10 and a transition at 4 lasting 1, this yields a static 0 to 4, the
    // transition from 4 to 5 and a static 5 to 10 in the new layout.
    std::vector<Segment> segments;
    double cursor = 0;
    for (const model::LayoutTransitionSegment& transition : transitions) {
        if (end <= cursor)
            break;
        // Both ends are held between the cursor and the end, so segments cannot overlap: after a
        // transition from 3 to 5, one from 4 to 7 is cut to 5 to 7.
        const double a = std::max(std::min(transition.time, end), cursor);
        const double b = std::max(std::min(transition.time + transition.duration, end), a);
        if (a - cursor > 0.0001)
            segments.push_back({state, cursor, a, std::nullopt});
        if (b - a > 0.0001)
            segments.push_back({state, a, b, transition});
        // The layout advances even when the transition was too short to keep, which then acts as a
        // plain cut.
        state = transition.toLayout;
        cursor = b;
    }
    if (end - cursor > 0.0001)
        segments.push_back({state, cursor, end, std::nullopt});
    // Happens when every piece was below the 0.0001 threshold. The caller still gets one segment,
    // which may run past `end`, so canvasSpans holds it to the duration again.
    if (segments.empty())
        segments.push_back({state, 0, std::max(end, 0.001), std::nullopt});
    return segments;
}

// Static segments cut at the keyframe times inside them, so the share can move from one keyframe
// to the next.
std::vector<Segment> cutAtKeyframes(const std::vector<Segment>& segments,
                                    const std::vector<model::SideBySideCameraSizeKeyframe>& keys) {
    if (keys.size() < 2)
        return segments;
    std::vector<Segment> cut;
    for (const Segment& segment : segments) {
        // Transitions stay whole: the share is sampled at their two ends and keyframes inside them
        // add no cut.
        if (segment.transition) {
            cut.push_back(segment);
            continue;
        }
        double from = segment.start;
        for (const auto& key : keys) {
            // Keys within a millisecond of either edge are passed over, as they would leave
            // slivers. Keys at 2 and 6 in a segment from 0 to 10 give 0 to 2, 2 to 6 and 6 to 10;
            // this relies on the keys being in time order.
            if (key.time > segment.start + 0.001 && key.time < segment.end - 0.001) {
                cut.push_back({segment.layout, from, key.time, std::nullopt});
                from = key.time;
            }
        }
        cut.push_back({segment.layout, from, segment.end, std::nullopt});
    }
    return cut;
}

}  // namespace

// Reduces a layout to the state used when no transition supplies one. Only part of it fits: the
// corner and size of a Pip or CircleOverlay are dropped, since fullscreenPanels has a fixed box,
// and a side-by-side ratio reaches canvasSpans through defaultCameraShare instead. The 0.6 given
// to the other modes is a filler that only stackedPanels would read.
LayoutState baseLayoutState(const CanvasLayout& layout) {
    return std::visit(
        [](const auto& value) -> LayoutState {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, CanvasLayout::Stacked>) {
                const bool screenOnTop = value.topSource == CanvasLayout::SourceType::screen;
                // Turns the top source's share into the screen's: a topRatio of 0.55 with the
                // camera on top becomes 0.45.
                const double ratio = screenOnTop ? value.topRatio : 1 - value.topRatio;
                return {Mode::vertical, std::clamp(ratio, 0.2, 0.8),
                        screenOnTop ? Order::screenOnTop : Order::cameraOnTop, false};
            } else if constexpr (std::is_same_v<T, CanvasLayout::SideBySide>) {
                return {Mode::sideBySide, 0.6, value.screenOnLeft ? Order::screenOnTop : Order::cameraOnTop, false};
            } else if constexpr (std::is_same_v<T, CanvasLayout::FaceOnly>) {
                return {Mode::fullscreen, 0.6, Order::cameraOnTop, false};
            } else {
                // ScreenOnly and Device also end up here, as fullscreen with no second source.
                const bool pip = std::is_same_v<T, CanvasLayout::Pip> || std::is_same_v<T, CanvasLayout::CircleOverlay>;
                return {Mode::fullscreen, 0.6, Order::screenOnTop, pip};
            }
        },
        layout.arrangement);
}

// Returns the fitted rectangle relative to the box, centred on the axis with room to spare;
// callers move it into place. A 2:1 source in a 100 by 100 box becomes 100 by 50 at y = 25. A
// source of zero width takes the first branch for any box that is not negative, so the division by
// `a` is not reached.
Rect canvasAspectFitRect(double sourceWidth, double sourceHeight, double boxWidth, double boxHeight) {
    const double a = sourceWidth / std::max(sourceHeight, 1.0);
    const double boxAspect = boxWidth / std::max(boxHeight, 1.0);
    if (boxAspect >= a)
        return {{(boxWidth - boxHeight * a) / 2, 0}, {boxHeight * a, boxHeight}};
    return {{0, (boxHeight - boxWidth / a) / 2}, {boxWidth, boxWidth / a}};
}

CanvasPanels canvasPanelLayers(const LayoutState& state, double cameraShare, const CanvasStage& stage) {
    // The larger radius for a portrait screen applies side by side and stacked; fullscreen panels
    // choose their own corners.
    const double screenCorner = isPortraitScreen(stage.screen) ? kPortraitScreenCornerRadius : stage.panelCornerRadius;
    CanvasPanels panels;
    switch (state.mode) {
        case Mode::sideBySide:
            panels = sideBySidePanels(state, cameraShare, stage, screenCorner);
            break;
        case Mode::vertical:
            panels = stackedPanels(state, stage, screenCorner);
            break;
        case Mode::fullscreen:
            panels = fullscreenPanels(state, stage);
            break;
    }
    // A source without a picture (a side of zero, or no number) has nothing to show.
    const auto hasPicture = [](Size size) { return size.width > 0 && size.height > 0; };
    if (!hasPicture(stage.camera))
        panels.camera.rect = {};
    if (!hasPicture(stage.screen))
        panels.screen.rect = {};
    return panels;
}

std::vector<int32_t> tracksCoveringSpan(const std::vector<int32_t>& required, const MediaTimeRange& span,
                                        const CanvasSourceTrack& screen,
                                        const std::optional<CanvasSourceTrack>& camera) {
    constexpr double kTolerance = 0.01;
    const double spanStart = span.start.seconds();
    const double spanEnd = span.end().seconds();
    const auto covers = [&](const CanvasSourceTrack& track) {
        return track.timeRange.start.seconds() <= spanStart + kTolerance &&
               track.timeRange.end().seconds() >= spanEnd - kTolerance;
    };
    std::vector<int32_t> kept;
    for (const int32_t id : required) {
        if (id == screen.trackID) {
            if (covers(screen))
                kept.push_back(id);
        } else if (camera && id == camera->trackID && covers(*camera)) {
            kept.push_back(id);
        }
    }
    return kept;
}

std::vector<CanvasSpan> canvasSpans(const CanvasArrangementSettings& settings, const CanvasStage& stage,
                                    double duration) {
    // The negated test also returns no spans for a duration that is not a number.
    if (!(duration > 0))
        return {};
    const std::vector<model::LayoutTransitionSegment> transitions =
        model::normalizedTransitions(settings.layoutTransitions, duration);
    // The stored start layout counts only when a transition is left after normalizing; otherwise
    // the canvas layout decides, even if a start layout is set.
    LayoutState initial = !transitions.empty() && settings.transitionStartLayout ? *settings.transitionStartLayout
                                                                                 : baseLayoutState(settings.layout);
    // baseLayoutState has clamped its ratio already, so this matters for a stored start layout.
    initial.stackRatio = std::clamp(initial.stackRatio, 0.2, 0.8);

    const auto keys = normalizedRatioKeyframes(settings.sideBySideRatioKeyframes,
                                               settings.sideBySideRatioAutomationEnabled, duration);
    const double fallback = defaultCameraShare(settings.layout);
    const std::vector<Segment> segments = cutAtKeyframes(layoutSegments(initial, transitions, duration), keys);

    std::vector<CanvasSpan> spans;
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        const double s = std::max(std::min(segment.start, duration), 0.0);
        const double e = std::max(std::min(segment.end, duration), s);
        if (s >= e)
            continue;
        // Spans meet exactly: each starts where the last one kept ends, and the last one reaches
        // the end of the export, so a span too short for the timescale hands its time on.
        const MediaTime start = spans.empty() ? MediaTime::fromSeconds(s) : spans.back().timeRange.end();
        const MediaTime end = MediaTime::fromSeconds(i + 1 == segments.size() ? duration : e);
        if (!(end > start))
            continue;
        // Sampled at the segment's own times rather than the rounded ones, so where two segments
        // meet, one's end share and the next one's start share come from the same instant.
        const double shareStart = keyframedSideBySideRatio(keys, s, fallback, duration);
        const double shareEnd = keyframedSideBySideRatio(keys, e, fallback, duration);

        CanvasSpan span;
        span.timeRange = MediaTimeRange::fromStartEnd(start, end);
        span.panels = canvasPanelLayers(segment.layout, shareStart, stage);
        span.panelShadow = panelShadowFor(segment.layout, settings.panelShadowEnabled);
        // The target panels use the share at the segment's end, so a move into or out of side by
        // side follows the keyframes too. The shadow is worked out anew because the target may be
        // a lone fullscreen source.
        if (segment.transition) {
            span.toPanels = canvasPanelLayers(segment.transition->toLayout, shareEnd, stage);
            span.toPanelShadow = panelShadowFor(segment.transition->toLayout, settings.panelShadowEnabled);
        } else if (segment.layout.mode == Mode::sideBySide && std::abs(shareEnd - shareStart) > 0.0001) {
            span.toPanels = canvasPanelLayers(segment.layout, shareEnd, stage);
            span.toPanelShadow = span.panelShadow;
        }
        spans.push_back(std::move(span));
    }
    return spans;
}

}  // namespace glimra::smart_canvas

namespace glimra::smart_canvas {

bool transitionsTouchSideBySide(const std::vector<model::LayoutTransitionSegment>& transitions) {
    return std::any_of(transitions.begin(), transitions.end(), [](const model::LayoutTransitionSegment& t) {
        return t.fromLayout.mode == Mode::sideBySide || t.toLayout.mode == Mode::sideBySide;
    });
}

// Looks at the settings as stored, before canvasSpans normalizes keyframes and transitions. A Pip
// layout qualifies as well if one of its transitions starts or ends side by side.
bool ratioAutomationApplies(const CanvasArrangementSettings& settings) {
    return settings.sideBySideRatioAutomationEnabled && settings.sideBySideRatioKeyframes.size() >= 2 &&
           (std::holds_alternative<CanvasLayout::SideBySide>(settings.layout.arrangement) ||
            transitionsTouchSideBySide(settings.layoutTransitions));
}

}  // namespace glimra::smart_canvas
