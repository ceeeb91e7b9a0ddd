/*
 * Answers which layout holds at a time and keeps the project's layout transitions joined end to
 * end. Lookups start from the base layout and walk a normalized copy of the transitions, leaving
 * the project unchanged. An edit takes two steps: layoutAnchorAt finds the state to change and
 * where it is stored, then storeAnchoredLayoutState writes the new state there and reconciles the
 * whole chain. The log lines print the transitions as stored, without normalizing them.
 */
#include "Glimra/editor/layout_transition_chain.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "platform/foundation/enum_strings.h"

namespace glimra::editor {

namespace {

using model::LayoutState;
using model::LayoutTransitionSegment;
using model::TimelineProject;

LayoutState withClampedRatio(LayoutState state) {
    state.stackRatio = clampedStackRatio(state.stackRatio);
    return state;
}

// The state made from the project's base layout, with the picture-in-picture flag given.
LayoutState stateOfBaseLayout(const TimelineProject& project, bool showPiP) {
    return withClampedRatio(LayoutState{
        .mode = model::layoutMode(project.layout.arrangement),
        .stackRatio = project.layout.stackRatio,
        .stackOrder = project.layout.stackOrder,
        .showPiP = showPiP,
    });
}

// The state after walking the chain up to the first transition for which `stop` holds.
template <typename Stop>
LayoutState walkChain(const TimelineProject& project, const Stop& stop) {
    // Each transition passed replaces the whole state, so the last one before the stop wins.
    // Breaking at the first match relies on the normalized order by time. The ratio is clamped at
    // the end because the target layouts come straight from the project.
    LayoutState state = baseLayoutState(project);
    for (const LayoutTransitionSegment& transition : normalizedLayoutTransitions(project)) {
        if (stop(transition))
            break;
        state = transition.toLayout;
    }
    return withClampedRatio(state);
}

std::string_view boolText(bool value) {
    return value ? "true" : "false";
}

}  // namespace

double clampedStackRatio(double ratio) {
    // A ratio of 0.05 becomes 0.2 and one of 0.95 becomes 0.8; values between the bounds stay as
    // they are.
    return std::min(std::max(ratio, kMinStackRatio), kMaxStackRatio);
}

LayoutState baseLayoutState(const TimelineProject& project) {
    if (project.transitionStartLayout)
        return withClampedRatio(*project.transitionStartLayout);
    return stateOfBaseLayout(project, project.pipOverlayEnabled && !project.pipSegments.empty());
}

std::vector<LayoutTransitionSegment> normalizedLayoutTransitions(const TimelineProject& project) {
    // A negative project duration is passed on as 0.
    return model::normalizedTransitions(project.layoutTransitions, std::max(project.duration(), 0.0));
}

LayoutState layoutStateAt(const TimelineProject& project, double t) {
    // For a transition that starts at 10 and lasts 2 seconds, t = 11 still gives the layout before
    // it, since 12 > 11; t = 12 gives its target.
    return walkChain(
        project, [t](const LayoutTransitionSegment& transition) { return transition.time + transition.duration > t; });
}

LayoutState targetLayoutStateAt(const TimelineProject& project, double t) {
    // Only the start counts here, so the same transition from 10 to 12 already gives its target at
    // t = 10.
    return walkChain(project, [t](const LayoutTransitionSegment& transition) { return transition.time > t; });
}

ReconciledLayoutChain reconciledLayoutChain(const TimelineProject& project) {
    ReconciledLayoutChain result{{}, project.transitionStartLayout};
    // This return comes before any clamping, which is why the start layout of a project without
    // length is handed back untouched.
    if (std::max(project.duration(), 0.0) <= 0)
        return result;
    result.transitions = normalizedLayoutTransitions(project);
    LayoutState previous = baseLayoutState(project);
    for (LayoutTransitionSegment& transition : result.transitions) {
        // With base A and targets B and C, the first transition gets A as its start and the second
        // gets B. The target's ratio is clamped before it becomes `previous`, so both sides of a
        // joint hold the same value.
        transition.fromLayout = previous;
        transition.toLayout.stackRatio = clampedStackRatio(transition.toLayout.stackRatio);
        previous = transition.toLayout;
    }
    if (result.startLayout)
        result.startLayout->stackRatio = clampedStackRatio(result.startLayout->stackRatio);
    return result;
}

void reconcileLayoutTransitions(TimelineProject& project) {
    // The chain is worked out in full before the project is written, because it is computed from
    // the fields replaced below. For a project without length this empties the stored transitions.
    ReconciledLayoutChain chain = reconciledLayoutChain(project);
    project.layoutTransitions = std::move(chain.transitions);
    project.transitionStartLayout = chain.startLayout;
}

LayoutAnchor layoutAnchorAt(const TimelineProject& project, double t) {
    // The picture in picture is off here, unlike in baseLayoutState, because this state may be
    // written back as the project's start layout. An empty id stands for that start layout.
    LayoutAnchor anchor{project.transitionStartLayout ? withClampedRatio(*project.transitionStartLayout)
                                                      : stateOfBaseLayout(project, false),
                        std::nullopt};
    for (const LayoutTransitionSegment& transition : normalizedLayoutTransitions(project)) {
        // An edit during a transition lands on the layout before it: with one from 10 to 12, an
        // edit at 11 changes the earlier state and an edit at 12 changes this transition's target.
        if (t < transition.time + transition.duration)
            break;
        anchor = {transition.toLayout, transition.id};
    }
    return anchor;
}

void storeAnchoredLayoutState(TimelineProject& project, const LayoutAnchor& anchor, LayoutState state) {
    if (!anchor.transitionId) {
        project.transitionStartLayout = state;
    } else {
        // The stored transition is found by id, not by position, since the anchor was taken from
        // the normalized copy. An id that is no longer stored writes nothing, but the chain is
        // still reconciled.
        for (LayoutTransitionSegment& transition : project.layoutTransitions) {
            if (transition.id == *anchor.transitionId) {
                transition.toLayout = state;
                break;
            }
        }
    }
    // Reconciling carries the new state into the start of the following transition and, in a
    // project with length, clamps its ratio.
    reconcileLayoutTransitions(project);
}

std::string transitionTimeText(double seconds) {
    // The largest double has 309 digits before the point; sign, point, two decimals and terminator
    // bring that to 314 bytes.
    char buffer[352];  // room for the longest double printed in full
    const int length = std::snprintf(buffer, sizeof buffer, "%.2f", seconds);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

std::vector<std::string> transitionChainLines(const TimelineProject& project) {
    std::vector<std::string> lines;
    // Three lines are added to the transitions: the header, the base layout and the closing rule.
    lines.reserve(project.layoutTransitions.size() + 3);
    lines.emplace_back("=== Transition Chain ===");
    const bool cameraOnTop = project.layout.stackOrder == model::VideoLayout::StackOrder::cameraOnTop;
    lines.push_back("Base layout: " + std::string(enumToString(model::layoutMode(project.layout.arrangement))) +
                    ", stackOrder=" + (cameraOnTop ? "Camera on Top" : "Screen on Top"));
    for (size_t i = 0; i < project.layoutTransitions.size(); ++i) {
        const LayoutTransitionSegment& transition = project.layoutTransitions[i];
        std::string line = "[";
        line += std::to_string(i);
        line += "] t=";
        line += transitionTimeText(transition.time);
        // The second time is the end, not the length: a start of 12.5 lasting 0.5 prints
        // "12.50–13.00s".
        line += "\u2013";
        line += transitionTimeText(transition.time + transition.duration);
        line += "s: ";
        line += transition.fromLayout.displayName();
        line += " \u2192 ";
        line += transition.toLayout.displayName();
        line += " [" + std::string(enumToString(transition.style)) + "] showPiP: ";
        line += boolText(transition.fromLayout.showPiP);
        line += "\u2192";
        line += boolText(transition.toLayout.showPiP);
        lines.push_back(std::move(line));
    }
    lines.emplace_back("=========================");
    return lines;
}

}  // namespace glimra::editor
