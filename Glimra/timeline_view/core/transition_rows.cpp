/*
 * Places layout transitions on rows by a greedy first fit and gives the text and symbols for their
 * blocks. Packing normalises the list, then walks it once, remembering only where each row's last
 * block ends. The row numbers it stores feed transitionRowCount, whose result sizes the lane in
 * transitionLaneHeight.
 */
#include "Glimra/timeline_view/core/transition_rows.h"

#include <algorithm>
#include <cmath>

namespace glimra::timeline_view {

namespace {

// In seconds: lets blocks that touch end to start share a row despite rounding.
constexpr double kRowTolerance = 0.001;

}  // namespace

std::vector<TransitionDisplayItem> packTransitionRows(const std::vector<model::LayoutTransitionSegment>& transitions,
                                                      double projectDuration, double pps,
                                                      const std::optional<Uuid>& draggedId, double dragOffset) {
    // In time order already: normalising lays the transitions one after the other.
    auto list = model::normalizedTransitions(transitions, projectDuration);
    std::vector<TransitionDisplayItem> items;
    if (list.empty())
        return items;
    // NaN needs its own test, since std::max(NaN, 1.0) returns NaN. The floor of 1 keeps the
    // divisions below finite.
    const double scale = std::isnan(pps) ? 1.0 : std::max(pps, 1.0);
    const double minimumSpan = kTransitionMinimumBlockWidth / scale;
    std::vector<double> rowEnds;
    items.reserve(list.size());
    for (auto& transition : list) {
        const double start = transition.time + (transition.id == draggedId ? dragOffset / scale : 0.0);
        const double span = transition.duration > minimumSpan ? transition.duration : minimumSpan;
        // Takes the topmost row that is free by the start. At 60 points per second a block
        // reserves at least 0.333 s, so 0.2 s transitions at 0, 0.25 and 0.4 get rows 0, 1 and 0.
        const auto free =
            std::find_if(rowEnds.begin(), rowEnds.end(), [start](double end) { return end <= start + kRowTolerance; });
        // The index is taken before push_back, which may invalidate the iterator.
        const auto row = static_cast<size_t>(free - rowEnds.begin());
        if (free == rowEnds.end())
            rowEnds.push_back(0);
        rowEnds[row] = start + span;
        items.push_back({std::move(transition), static_cast<int>(row)});
    }
    return items;
}

int transitionRowCount(const std::vector<TransitionDisplayItem>& items) {
    int largest = -1;
    for (const auto& item : items)
        largest = std::max(largest, item.lane);
    // No items leave largest at -1, which still yields one row.
    return std::max(1, largest + 1);
}

double transitionLaneHeight(double trackHeight, int rowCount) {
    return std::max(trackHeight, rowCount * kTransitionRowPitch + 6);
}

std::string_view layoutShortName(const model::LayoutState& state) {
    using Mode = model::VideoLayout::LayoutMode;
    const bool cameraOnTop = state.stackOrder == model::VideoLayout::StackOrder::cameraOnTop;
    switch (state.mode) {
        case Mode::sideBySide:
            return "SbS";
        case Mode::vertical:
            return "Stk";
        // Only fullscreen looks at the stack order and showPiP; the other modes have one name
        // each.
        case Mode::fullscreen:
            if (state.showPiP)
                return cameraOnTop ? "C+P" : "S+P";
            return cameraOnTop ? "Cam" : "Scr";
    }
    return "Scr";
}

std::string_view transitionStyleIconName(model::LayoutTransitionStyle style) {
    using S = model::LayoutTransitionStyle;
    switch (style) {
        case S::morph:
            return "rectangle.2.swap";
        case S::cardFlip:
            return "rectangle.portrait.rotate";
        case S::cubeRotation:
            return "cube";
        case S::depthPush:
            return "square.3.layers.3d";
        case S::slideUp:
            return "arrow.up.square";
        case S::squeeze:
            return "arrow.up.and.down.square";
        case S::circleReveal:
            return "circle.square";
    }
    return "rectangle.2.swap";
}

}  // namespace glimra::timeline_view
