/*
 * Carries a segment block through a drag as plain values: segmentDragChanged() updates the shared
 * SegmentDrag, the functions for live times and offset read it to place the block, and
 * segmentDragEnded() turns it into one edit and clears it. The segment's stored times are not
 * touched on the way. Two helpers at the end serve adding a picture-in-picture segment, finding
 * its range and then its id.
 */
#include "Glimra/timeline_view/core/segment_drag.h"

#include <algorithm>
#include <cmath>

namespace glimra::timeline_view {

namespace {

constexpr double kAddedSegmentLength = 5;
constexpr double kAddBeforeEnd = 2;

}  // namespace

SegmentTimes segmentTimes(const model::PiPSegment& segment) {
    return {segment.id, segment.startTime, segment.endTime, segment.duration()};
}

SegmentTimes segmentTimes(const model::EffectSegment& segment) {
    return {segment.id, segment.startTime, segment.endTime, segment.duration()};
}

// The left zone is tested first, so it wins where the two zones overlap on a short block.
std::optional<SegmentResizeEdge> segmentHitZone(double startX, double lengthPoints) {
    if (startX < kSegmentHitZone)
        return SegmentResizeEdge::left;
    if (startX > lengthPoints - kSegmentHitZone)
        return SegmentResizeEdge::right;
    return std::nullopt;
}

std::vector<size_t> visibleSegmentIndexes(const std::vector<SegmentTimes>& segments, const std::optional<Uuid>& dragged,
                                          const TimeRange& range) {
    std::vector<size_t> indexes;
    for (size_t i = 0; i < segments.size(); ++i) {
        // An empty `dragged` equals no id. The dragged segment stays listed outside the range, so
        // its block does not vanish in mid-drag.
        if (segments[i].id == dragged || range.overlaps(segments[i].startTime, segments[i].endTime))
            indexes.push_back(i);
    }
    return indexes;
}

// Only a trim changes the times; during a move they stay as stored and segmentOffsetX() alone
// shifts the block.
std::pair<double, double> liveSegmentTimes(const SegmentTimes& segment, const SegmentDrag& drag) {
    if (drag.draggedSegmentId == segment.id && drag.resizeEdge == SegmentResizeEdge::right)
        return {segment.startTime, drag.resizeEndTime};
    if (drag.draggedSegmentId == segment.id && drag.resizeEdge == SegmentResizeEdge::left)
        return {drag.resizeStartTime, segment.endTime};
    return {segment.startTime, segment.endTime};
}

double segmentBlockWidth(double liveStart, double liveEnd, double pps) {
    const double width = (liveEnd - liveStart) * pps;
    // NaN needs its own branch, as std::max would return it when it is the first argument.
    return std::isnan(width) ? kSegmentMinimumBlockWidth : std::max(width, kSegmentMinimumBlockWidth);
}

double segmentOffsetX(const SegmentTimes& segment, const SegmentDrag& drag, double pps) {
    if (drag.draggedSegmentId == segment.id) {
        if (drag.resizeEdge == SegmentResizeEdge::left)
            return drag.resizeStartTime * pps;
        if (!drag.resizeEdge)
            return segment.startTime * pps + drag.dragOffset;
    }
    return segment.startTime * pps;
}

bool segmentDragChanged(SegmentDrag& drag, const SegmentTimes& segment, double startX, double translation, double pps,
                        double projectDuration) {
    const bool started = drag.draggedSegmentId != segment.id;
    if (started) {
        drag = {};
        drag.draggedSegmentId = segment.id;
        drag.resizeStartTime = segment.startTime;
        drag.resizeEndTime = segment.endTime;
        // The edge is settled once, from where the press began, and holds for the whole drag even
        // as the block's width changes under the pointer.
        drag.resizeEdge = segmentHitZone(startX, segment.duration * pps);
    }
    if (!drag.resizeEdge) {
        drag.dragOffset = translation;
    } else if (*drag.resizeEdge == SegmentResizeEdge::left) {
        // `translation` counts from the start of the drag, so it is added to the stored time and
        // not to the live one: a start of 10 moved by -90 points at 60 per second becomes 8.5.
        const double start = std::max(0.0, segment.startTime + translation / pps);
        // A trim that would leave too short a segment is skipped, so the live start stays at the
        // last accepted value.
        if (segment.endTime - start >= kSegmentMinimumLength)
            drag.resizeStartTime = start;
    } else {
        const double end = std::min(segment.endTime + translation / pps, projectDuration);
        if (end - segment.startTime >= kSegmentMinimumLength)
            drag.resizeEndTime = end;
    }
    return started;
}

// A move reports a signed shift in seconds, 90 points at 60 per second giving 1.5, while a trim
// reports the absolute live time. The edit is built before the state is cleared, since a trim's
// time is kept only there.
SegmentEdit segmentDragEnded(SegmentDrag& drag, const SegmentTimes& segment, double translation, double pps) {
    SegmentEdit edit{SegmentEdit::Kind::move, segment.id, translation / pps};
    if (drag.resizeEdge == SegmentResizeEdge::right)
        edit = {SegmentEdit::Kind::resizeEnd, segment.id, drag.resizeEndTime};
    else if (drag.resizeEdge == SegmentResizeEdge::left)
        edit = {SegmentEdit::Kind::resizeStart, segment.id, drag.resizeStartTime};
    drag = {};
    return edit;
}

std::optional<std::pair<double, double>> pipSegmentRangeAt(double time, double duration) {
    // In a project of 20 s, a time of 19 gives 18 to 20. In one of 1 s the start would be negative
    // and becomes 0, giving 0 to 1; a duration of 0 leaves no range.
    double start = duration - kAddBeforeEnd < time ? duration - kAddBeforeEnd : time;
    if (start < 0)
        start = 0;
    const double end = std::min(start + kAddedSegmentLength, duration);
    if (!(end > start))
        return std::nullopt;
    return std::pair{start, end};
}

std::optional<Uuid> addedSegmentId(const std::vector<model::PiPSegment>& before,
                                   const std::vector<model::PiPSegment>& after) {
    // Compares by id alone and returns the first newcomer in the order of `after`.
    for (const auto& segment : after) {
        const bool known = std::any_of(before.begin(), before.end(),
                                       [&](const model::PiPSegment& old) { return old.id == segment.id; });
        if (!known)
            return segment.id;
    }
    return std::nullopt;
}

}  // namespace glimra::timeline_view
