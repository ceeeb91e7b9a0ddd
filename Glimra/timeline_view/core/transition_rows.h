#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "Glimra/model/layout_transition.h"

// The layout-transitions lane's rules: the transitions as played (normalised into the project),
// spread over rows so that no two blocks overlap on screen, the lane's height for its rows, the
// short names of the layouts and the style's symbol. Thread: any.
namespace glimra::timeline_view {

inline constexpr double kTransitionRowPitch = 14;
inline constexpr double kTransitionBlockHeight = 12;
inline constexpr double kTransitionTopInset = 3;
inline constexpr double kTransitionMinimumBlockWidth = 20;
inline constexpr double kTransitionDragDistance = 10;

struct TransitionDisplayItem {
    model::LayoutTransitionSegment transition;  // as normalised
    int lane = 0;                               // row, 0 at the top
    bool operator==(const TransitionDisplayItem&) const = default;
};

// The dragged transition (when any) is packed at its start shifted by dragOffset points but keeps
// its place in the time order; a block reserves at least 20 points' worth of time of its row.
std::vector<TransitionDisplayItem> packTransitionRows(const std::vector<model::LayoutTransitionSegment>& transitions,
                                                      double projectDuration, double pps,
                                                      const std::optional<Uuid>& draggedId, double dragOffset);
// max(1, largest row + 1).
int transitionRowCount(const std::vector<TransitionDisplayItem>& items);
// max(trackHeight, rows * 14 + 6).
double transitionLaneHeight(double trackHeight, int rowCount);

// "SbS", "Stk", "C+P", "S+P", "Cam" or "Scr".
std::string_view layoutShortName(const model::LayoutState& state);
// The symbol of a style's block.
std::string_view transitionStyleIconName(model::LayoutTransitionStyle style);

}  // namespace glimra::timeline_view
