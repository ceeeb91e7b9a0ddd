/*
 * Converts between a zoom preset with its amount and the keyframes that store it. Going out, the
 * amount becomes a pair of square crops written at the segment's start and end; coming back, the
 * first and last crops in time are compared by width, then by x, to recover the move. A change to
 * one direction needs the matching change in the other, or the panel would show a different preset
 * from the one applied.
 */
#include "Glimra/inspectors/core/zoom_pan_presets.h"

#include <algorithm>
#include <cmath>

#include "Glimra/inspectors/core/panel_edits.h"

namespace glimra::inspectors {
namespace {

model::Rect square(double x, double y, double side) {
    return model::Rect{{x, y}, {side, side}};
}

bool usableWidth(double width) {
    return std::isfinite(width) && width > 0;
}

}  // namespace

std::string_view zoomPanPresetTitle(ZoomPanPreset preset) {
    switch (preset) {
        case ZoomPanPreset::zoomIn:
            return "Zoom In";
        case ZoomPanPreset::zoomOut:
            return "Zoom Out";
        case ZoomPanPreset::panLeft:
            return "Pan \u2192";
        case ZoomPanPreset::panRight:
            return "Pan \u2190";
    }
    return {};
}

std::pair<model::Rect, model::Rect> zoomPanPresetRects(ZoomPanPreset preset, float amount) {
    const double a = double(amount);
    // The amount must be above 0. At 2 the side s is 0.5, the free room m is 0.5, and c = 0.25
    // centres the crop; below 1 the crop would be larger than the frame.
    const double s = 1.0 / a;
    const double m = 1.0 - s;
    const double c = m * 0.5;
    const model::Rect full = square(0, 0, 1);
    switch (preset) {
        case ZoomPanPreset::zoomIn:
            return {full, square(c, c, s)};
        case ZoomPanPreset::zoomOut:
            return {square(c, c, s), full};
        case ZoomPanPreset::panLeft:
            // At amount 2 the crop's x goes from 0 to 0.5: the crop moves right, so the picture
            // appears to slide left.
            return {square(0, c, s), square(m, c, s)};
        case ZoomPanPreset::panRight:
            return {square(m, c, s), square(0, c, s)};
    }
    return {full, full};
}

void replaceZoomKeyframes(model::EffectSegment& segment, const model::Rect& start, const model::Rect& end) {
    segment.zoomKeyframes = {
        model::ZoomPanKeyframe{Uuid::random(), segment.startTime, start, 0},
        model::ZoomPanKeyframe{Uuid::random(), segment.endTime, end, 0},
    };
}

void applyZoomPreset(editor::TimelineEditor& editor, Uuid segmentId, ZoomPanState state, bool recordUndo) {
    // Named copies, not a structured binding: clang 14 does not let a lambda capture one.
    const auto rects = zoomPanPresetRects(state.preset, state.amount);
    const auto start = rects.first, end = rects.second;
    if (recordUndo && !editor.activeEffectSegmentLiveEdits().contains(segmentId))
        editor.recordUndoStep();
    if (!editor.effectSegmentIndex(segmentId))
        return;
    writeProject(editor, [&](model::TimelineProject& project) {
        for (model::EffectSegment& segment : project.effectSegments) {
            if (segment.id == segmentId) {
                replaceZoomKeyframes(segment, start, end);
                break;
            }
        }
    });
    requestVisualRebuild(editor);
}

std::optional<ZoomPanState> zoomStateFromKeyframes(const model::EffectSegment& segment) {
    // Sorting a copy makes the two ends the earliest and latest in time, whatever the stored
    // order; keyframes between them are ignored.
    const std::vector<model::ZoomPanKeyframe> keyframes = model::stableSortByTime(segment.zoomKeyframes);
    if (keyframes.size() < 2)
        return ZoomPanState{};
    const model::Rect& first = keyframes.front().rect;
    const model::Rect& last = keyframes.back().rect;
    if (!usableWidth(first.size.width) || !usableWidth(last.size.width))
        return std::nullopt;
    ZoomPanState state;
    const model::Rect* measured = &first;
    // The narrower crop carries the amount: widths 1 and 0.5 mean zoomIn, measured on the last
    // crop as 1 / 0.5 = 2. Pans write the same side into both crops, so the exact comparison falls
    // through to x and either crop would do.
    if (last.size.width < first.size.width) {
        state.preset = ZoomPanPreset::zoomIn;
        measured = &last;
    } else if (first.size.width < last.size.width) {
        state.preset = ZoomPanPreset::zoomOut;
    } else if (first.origin.x < last.origin.x) {
        state.preset = ZoomPanPreset::panLeft;
    } else if (last.origin.x < first.origin.x) {
        state.preset = ZoomPanPreset::panRight;
    } else {
        return std::nullopt;
    }
    const float amount = float(1.0 / measured->size.width);
    // A full-frame width gives 1 and is raised to 1.2; a width of 0.25 gives 4 and is held to 3.
    state.amount = std::max(std::min(amount, kZoomAmountMaximum), kZoomAmountMinimum);
    return state;
}

}  // namespace glimra::inspectors
