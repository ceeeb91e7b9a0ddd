#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Glimra/model/timeline_project.h"
#include "platform/foundation/uuid.h"

// The project's chain of layout transitions as the editor, the preview and the inspectors read it:
// which layout is in force at a time, and the rewrite that keeps the chain continuous (each
// transition starts from the layout the one before it ends in). Pure functions of a project value;
// the editor's operations of the same names call them on its project.
//
// Thread: any (works on the caller's values).
namespace glimra::editor {

// Stack ratios of every layout state handed out or stored lie in this range.
inline constexpr double kMinStackRatio = 0.2;
inline constexpr double kMaxStackRatio = 0.8;
double clampedStackRatio(double ratio);

// The layout in force before the first transition: the project's start layout when it has one,
// else its base layout with the picture in picture shown when it is on and has segments.
model::LayoutState baseLayoutState(const model::TimelineProject& project);

// The transitions as they play: sorted, within the project, none overlapping the one before.
std::vector<model::LayoutTransitionSegment> normalizedLayoutTransitions(const model::TimelineProject& project);

// The layout reached by every transition that has ended at or before t: one still running at t
// does not count yet, one that ends exactly at t does.
model::LayoutState layoutStateAt(const model::TimelineProject& project, double t);
// The layout reached by every transition that has begun at or before t.
model::LayoutState targetLayoutStateAt(const model::TimelineProject& project, double t);

// The transitions in their played form, each starting from the layout the one before it ends in
// (the first from the base layout), and the start layout, with every stack ratio brought into
// range. A project without length has no transitions, and its start layout stays as it is.
struct ReconciledLayoutChain {
    std::vector<model::LayoutTransitionSegment> transitions;
    std::optional<model::LayoutState> startLayout;
};
ReconciledLayoutChain reconciledLayoutChain(const model::TimelineProject& project);
// Stores the reconciled chain in the project.
void reconcileLayoutTransitions(model::TimelineProject& project);

// Where a layout edit at a time lands: the layout that holds there when the stack ratio and order
// are edited, and the transition whose target holds it (none: the project's start layout). Unlike
// the base layout, a start layout made from the base layout has no picture in picture.
struct LayoutAnchor {
    model::LayoutState state;
    std::optional<Uuid> transitionId;

    bool operator==(const LayoutAnchor&) const = default;
};
LayoutAnchor layoutAnchorAt(const model::TimelineProject& project, double t);
// Writes the state where the anchor points and reconciles, so the next transition starts from it.
void storeAnchoredLayoutState(model::TimelineProject& project, const LayoutAnchor& anchor, model::LayoutState state);

// A time as the transition log lines print it: two digits after the point (12.50, -3.00).
std::string transitionTimeText(double seconds);

// The diagnostic print-out of the chain, one line each, without the category emoji: a header, the
// base layout, one line per stored transition and a closing rule.
std::vector<std::string> transitionChainLines(const model::TimelineProject& project);

}  // namespace glimra::editor
