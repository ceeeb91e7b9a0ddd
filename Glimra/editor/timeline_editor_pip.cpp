// Picture-in-picture segments of the editor: adding, deleting, moving and resizing them, and the
// live edit that makes one drag of a segment block one undo step.
#include <algorithm>
#include <cmath>
#include <optional>

#include "Glimra/editor/sort_orders.h"
#include "Glimra/editor/timeline_editor.h"

namespace glimra::editor {

namespace {

using model::PiPSegment;
using model::TimelineProject;

// A move or resize changes an edge by more than this, seconds.
constexpr double kEdgeTolerance = 0.0005;
// A resized edge stops this far from the other edge, seconds.
constexpr double kMinResizedLength = 0.5;
// The drag span's context, and the status of a span ended by deleting its segment.
constexpr const char* kDragContext = "pip";
constexpr const char* kDeletedStatus = "pip-deleted";

std::optional<size_t> findSegment(const TimelineProject& project, Uuid id) {
    const auto& segments = project.pipSegments;
    for (size_t i = 0; i < segments.size(); ++i)
        if (segments[i].id == id)
            return i;
    return std::nullopt;
}

bool edgesMoved(const PiPSegment& before, const PiPSegment& after) {
    return std::abs(after.startTime - before.startTime) > kEdgeTolerance ||
           std::abs(after.endTime - before.endTime) > kEdgeTolerance;
}

bool finiteWhenGiven(std::optional<double> value) {
    return !value || std::isfinite(*value);
}

}  // namespace

void TimelineEditor::addPiPSegment(model::TrackType mainTrack, model::TrackType pipTrack, double startTime,
                                   double endTime) {
    if (!std::isfinite(startTime) || !std::isfinite(endTime))
        return;
    editProject([&](TimelineProject& project) {
        project.pipSegments.push_back(PiPSegment{
            .id = Uuid::random(),
            .startTime = startTime,
            .endTime = endTime,
            .mainTrack = mainTrack,
            .pipTrack = pipTrack,
            .config = project.pipConfig,
            .transitionIn = model::PiPTransition::scale,
            .transitionOut = model::PiPTransition::scale,
        });
        sortByStartTime(project.pipSegments);
        project.pipOverlayEnabled = true;
    });
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

void TimelineEditor::deletePiPSegment(Uuid id) {
    if (!findSegment(project_.value(), id))
        return;
    editProject([id](TimelineProject& project) {
        std::erase_if(project.pipSegments, [id](const PiPSegment& segment) { return segment.id == id; });
    });
    activePiPSegmentLiveEdits_.erase(id);
    perfSpans_.endDragPerfSpan(id, kDeletedStatus);
    if (selectedPiPSegmentId_.value() == id)
        selectedPiPSegmentId_.set(std::nullopt);
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

void TimelineEditor::beginPiPSegmentLiveEdit(Uuid id) {
    if (activePiPSegmentLiveEdits_.contains(id) || !findSegment(project_.value(), id))
        return;
    beginLiveEdit(activePiPSegmentLiveEdits_, id, kDragContext);
}

void TimelineEditor::endPiPSegmentLiveEdit(Uuid id, PreviewRebuildReason reason) {
    if (!activePiPSegmentLiveEdits_.contains(id))
        return;
    endLiveEdit(activePiPSegmentLiveEdits_, id, kDragContext);
    scheduleRebuildLater(reason);
}

void TimelineEditor::movePiPSegment(Uuid id, double delta) {
    const auto index = findSegment(project_.value(), id);
    if (!index || !std::isfinite(delta))
        return;
    const PiPSegment& before = project_.value().pipSegments[*index];
    const double length = before.endTime - before.startTime;
    PiPSegment moved = before;
    // The end bound first: a segment longer than the project starts at 0 and ends after the end.
    moved.startTime = std::max(0.0, std::min(before.startTime + delta, project_.value().duration() - length));
    moved.endTime = moved.startTime + length;
    if (edgesMoved(before, moved))
        storePiPSegmentEdit(*index, moved);
}

void TimelineEditor::resizePiPSegment(Uuid id, std::optional<double> newStart, std::optional<double> newEnd) {
    const auto index = findSegment(project_.value(), id);
    if (!index || !finiteWhenGiven(newStart) || !finiteWhenGiven(newEnd))
        return;
    const PiPSegment& before = project_.value().pipSegments[*index];
    PiPSegment resized = before;
    if (newStart)
        resized.startTime = std::max(0.0, std::min(*newStart, before.endTime - kMinResizedLength));
    // The minimum length wins over the project's end.
    if (newEnd)
        resized.endTime =
            std::max(std::min(*newEnd, project_.value().duration()), resized.startTime + kMinResizedLength);
    if (edgesMoved(before, resized))
        storePiPSegmentEdit(*index, resized);
}

void TimelineEditor::storePiPSegmentEdit(size_t index, const PiPSegment& edited) {
    const auto change = [&](TimelineProject& project) {
        project.pipSegments[index] = edited;
        sortByStartTime(project.pipSegments);
    };
    // During a drag the step was recorded when the drag began.
    if (activePiPSegmentLiveEdits_.contains(edited.id))
        changeProject(change);
    else
        editProject(change);
    scheduleRebuildLater(PreviewRebuildReason::visualStyle);
}

}  // namespace glimra::editor
