// Layout transitions of the editor: the layout in force at a time, keeping the chain continuous,
// removing, moving and inserting transitions, and the stack ratio and order at the playhead.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "Glimra/editor/decimal_text.h"
#include "Glimra/editor/layout_transition_chain.h"
#include "Glimra/editor/timeline_editor.h"
#include "platform/foundation/enum_strings.h"
#include "platform/foundation/log.h"

namespace glimra::editor {

namespace {

using model::LayoutState;
using model::LayoutTransitionSegment;
using model::TimelineProject;

// A move changes a transition's start by more than this, seconds.
constexpr double kMoveTolerance = 0.0005;
// How far before the project's end a transition moved to the end starts, so that it keeps a length.
constexpr double kEndPlacementGap = 0.05;

std::string transitionText(const LayoutState& from, const LayoutState& to) {
    std::string text(from.displayName());
    text += " \u2192 ";
    text += to.displayName();
    return text;
}

}  // namespace

// The editor:: qualifier is needed here: inside the class the unqualified name finds this member,
// which takes no project.
LayoutState TimelineEditor::baseLayoutState() const {
    return editor::baseLayoutState(project_.value());
}

LayoutState TimelineEditor::layoutState(double t) const {
    return layoutStateAt(project_.value(), t);
}

LayoutState TimelineEditor::targetLayoutState(double t) const {
    return targetLayoutStateAt(project_.value(), t);
}

// Computes the whole chain from the current project first and writes it only if something differs,
// so calling this on a chain that is already continuous changes nothing.
void TimelineEditor::reconcileLayoutTransitions() {
    ReconciledLayoutChain chain = reconciledLayoutChain(project_.value());
    const TimelineProject& current = project_.value();
    // The start layout is compared as well as the list, because it can differ while the
    // transitions themselves are equal.
    if (chain.transitions == current.layoutTransitions && chain.startLayout == current.transitionStartLayout)
        return;
    changeProject([&chain](TimelineProject& project) {
        // The list is moved out of the local chain, so chain.transitions must not be read after
        // this change.
        project.layoutTransitions = std::move(chain.transitions);
        project.transitionStartLayout = chain.startLayout;
    });
}

void TimelineEditor::logTransitionChain() const {
    for (const std::string& line : transitionChainLines(project_.value()))
        logMessage(LogCategory::sync, line);
}

void TimelineEditor::removeLayoutTransition(Uuid id) {
    const auto& transitions = project_.value().layoutTransitions;
    const auto found = std::find_if(transitions.begin(), transitions.end(),
                                    [id](const LayoutTransitionSegment& transition) { return transition.id == id; });
    // The log line below needs the layouts and time of the removed transition, and the edit erases
    // the element that found points to, so a copy is taken first.
    std::optional<LayoutTransitionSegment> removed;
    if (found != transitions.end())
        removed = *found;
    editProject([id](TimelineProject& project) {
        std::erase_if(project.layoutTransitions,
                      [id](const LayoutTransitionSegment& transition) { return transition.id == id; });
        // Erasing can leave a gap between the neighbours' layouts, so the chain is mended within
        // the same edit. With an unknown id nothing is erased, but this still runs.
        editor::reconcileLayoutTransitions(project);
    });
    // The selection must not keep the identifier of a transition that is gone; a selection of
    // another transition stays.
    if (selectedLayoutTransitionId_.value() == id)
        selectedLayoutTransitionId_.set(std::nullopt);
    if (removed) {
        logMessage(LogCategory::sync, "REMOVE transition: " + transitionText(removed->fromLayout, removed->toLayout) +
                                          " at t=" + transitionTimeText(removed->time) +
                                          ". Remaining: " + std::to_string(project_.value().layoutTransitions.size()));
    }
    logTransitionChain();
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

// Non-finite times are refused before clamping: a NaN would come out of the min and max below as 0
// and send the transition to the start.
void TimelineEditor::moveLayoutTransition(Uuid id, double t) {
    if (!std::isfinite(t))
        return;
    const auto& transitions = project_.value().layoutTransitions;
    const auto found = std::find_if(transitions.begin(), transitions.end(),
                                    [id](const LayoutTransitionSegment& transition) { return transition.id == id; });
    if (found == transitions.end())
        return;
    // The edit works on the project reference it is handed, so the position is carried into it as
    // an index and not as an iterator.
    const size_t index = static_cast<size_t>(found - transitions.begin());
    const double duration = project_.value().duration();
    // The time is held within 0 and the project's length, and one that reaches the end is pulled
    // back by the gap. With a length of 10, a t of 12 becomes 10 and then 9.95, while 9.98 stays.
    // With a length of 0.03 the result is 0, not a negative time.
    double newTime = std::max(0.0, std::min(t, duration));
    if (newTime >= duration)
        newTime = std::max(0.0, duration - kEndPlacementGap);
    // The comparison uses the limited time, so dragging further past the end does not edit again
    // once the transition sits at 9.95 of 10.
    if (std::abs(found->time - newTime) <= kMoveTolerance)
        return;
    editProject([index, newTime](TimelineProject& project) {
        project.layoutTransitions[index].time = newTime;
        editor::reconcileLayoutTransitions(project);
    });
    logMessage(LogCategory::sync, "MOVE transition to t=" + transitionTimeText(t) +
                                      ". Total: " + std::to_string(project_.value().layoutTransitions.size()));
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

// Without transitions there is no anchor to change, so the call does nothing.
void TimelineEditor::setStackRatioAtPlayhead(double ratio) {
    if (!std::isfinite(ratio) || project_.value().layoutTransitions.empty())
        return;
    // The anchor is kept unchanged next to the edited copy: it tells whether anything differs, and
    // it is handed back when storing so the new state goes where the old one was read.
    const LayoutAnchor anchor = layoutAnchorAt(project_.value(), playback_->currentTime().value());
    LayoutState changed = anchor.state;
    // Setting a ratio also switches the anchored layout to vertical, so even an unchanged ratio
    // makes an edit when the mode was another one.
    changed.mode = model::VideoLayout::LayoutMode::vertical;
    changed.stackRatio = clampedStackRatio(ratio);
    if (changed == anchor.state)
        return;
    editProject([&](TimelineProject& project) { storeAnchoredLayoutState(project, anchor, changed); });
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

// The same checks, clamping and switch to vertical apply as for setStackRatioAtPlayhead.
void TimelineEditor::applyAutoFitStackRatioAtPlayhead(double ratio) {
    setStackRatioAtPlayhead(ratio);
}

void TimelineEditor::setStackOrderAtPlayhead(model::VideoLayout::StackOrder order,
                                             model::VideoLayout::LayoutMode mode) {
    if (project_.value().layoutTransitions.empty())
        return;
    const LayoutAnchor anchor = layoutAnchorAt(project_.value(), playback_->currentTime().value());
    LayoutState changed = anchor.state;
    changed.mode = mode;
    changed.stackOrder = order;
    // Order and mode are compared together with the untouched stack ratio, so choosing what is
    // already in force makes no edit and no rebuild.
    if (changed == anchor.state)
        return;
    editProject([&](TimelineProject& project) { storeAnchoredLayoutState(project, anchor, changed); });
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

void TimelineEditor::addLayoutTransition(LayoutState target, double time, model::LayoutTransitionStyle style) {
    if (!std::isfinite(time) || !std::isfinite(target.stackRatio))
        return;
    const double at = std::max(std::min(time, project_.value().duration()), 0.0);
    // The new transition starts from the target layout at that time. Both ratios are clamped
    // before the comparison, so two layouts that differ only by an out-of-range ratio count as
    // equal and add nothing.
    LayoutState from = targetLayoutState(at);
    from.stackRatio = clampedStackRatio(from.stackRatio);
    target.stackRatio = clampedStackRatio(target.stackRatio);
    if (from == target)
        return;
    // This comes after the last early return, so a refused call leaves no undo step, and before
    // changeProject, so the step precedes the change.
    recordUndoStep();
    LayoutTransitionSegment transition{
        .id = Uuid::random(),
        .time = at,
        .duration = model::defaultDuration(style),
        .style = style,
        .fromLayout = from,
        .toLayout = target,
    };
    changeProject([&transition](TimelineProject& project) {
        // The transition goes to the end of the list whatever its time, and the chain is
        // reconciled in the same change. It is copied, not moved, because the log line below still
        // reads its duration.
        project.layoutTransitions.push_back(transition);
        editor::reconcileLayoutTransitions(project);
    });
    logMessage(LogCategory::sync, "ADD transition: " + transitionText(from, target) + " [" +
                                      std::string(enumToString(style)) + "] at t=" + transitionTimeText(at) +
                                      ", dur=" + decimalText(transition.duration) +
                                      "s. Total: " + std::to_string(project_.value().layoutTransitions.size()));
    logTransitionChain();
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

}  // namespace glimra::editor
