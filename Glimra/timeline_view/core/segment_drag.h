#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "Glimra/model/effect_segment.h"
#include "Glimra/model/pip.h"
#include "Glimra/timeline_view/core/timeline_scale.h"

// The rules the segment lanes (picture in picture, filters, effects) share: which segments get a
// block, where a block sits and how wide it is drawn, what a drag on a block does (resize the
// start, resize the end or move, decided once at its start), the live limits while it runs and
// the one edit it ends in; and where a double click adds a picture-in-picture segment.
// Thread: main (values only).
namespace glimra::timeline_view {

enum class SegmentResizeEdge { left, right };

inline constexpr double kSegmentMinimumLength = 0.5;
inline constexpr double kSegmentMinimumBlockWidth = 20;
inline constexpr double kSegmentHandleWidth = 6;
inline constexpr double kSegmentHitZone = 10;
inline constexpr double kSegmentDragDistance = 5;

// The times of a segment as the lanes need them; `duration` is the model's clamped length.
struct SegmentTimes {
    Uuid id;
    double startTime = 0;
    double endTime = 0;
    double duration = 0;
    bool operator==(const SegmentTimes&) const = default;
};
SegmentTimes segmentTimes(const model::PiPSegment& segment);
SegmentTimes segmentTimes(const model::EffectSegment& segment);

// A lane's drag in progress; empty when idle.
struct SegmentDrag {
    std::optional<Uuid> draggedSegmentId;
    double dragOffset = 0;  // a move's pointer travel, points
    std::optional<SegmentResizeEdge> resizeEdge;
    double resizeStartTime = 0;  // live start while dragging
    double resizeEndTime = 0;    // live end while dragging
    bool operator==(const SegmentDrag&) const = default;
};

// What a drag starting `startX` points into a segment `lengthPoints` long resizes: the left edge
// within 10 points of the start, else the right edge within 10 points of the true end (not the
// drawn width), else nothing (a move).
std::optional<SegmentResizeEdge> segmentHitZone(double startX, double lengthPoints);

// Indexes of the segments that get blocks, in order: those touching the range, and the dragged one.
std::vector<size_t> visibleSegmentIndexes(const std::vector<SegmentTimes>& segments, const std::optional<Uuid>& dragged,
                                          const TimeRange& range);

// The block's live start and end: a resized edge at its live time, everything else as stored.
std::pair<double, double> liveSegmentTimes(const SegmentTimes& segment, const SegmentDrag& drag);
// max(length * pps, 20); a length that is not a number gives 20.
double segmentBlockWidth(double liveStart, double liveEnd, double pps);
// Where the block starts in the lane, following a move or a start resize while dragged.
double segmentOffsetX(const SegmentTimes& segment, const SegmentDrag& drag, double pps);

// One change of a drag that started startX points into the block and has moved `translation`
// points, in a project of `projectDuration` seconds. Returns true when it began the drag: the
// caller then selects the segment and opens the editor's live edit.
bool segmentDragChanged(SegmentDrag& drag, const SegmentTimes& segment, double startX, double translation, double pps,
                        double projectDuration);

// The edit a drag ends in; the drag state is reset.
struct SegmentEdit {
    enum class Kind { move, resizeStart, resizeEnd };
    Kind kind = Kind::move;
    Uuid segmentId;
    double value = 0;  // the shift of a move, seconds; the new time of a resize
    bool operator==(const SegmentEdit&) const = default;
};
SegmentEdit segmentDragEnded(SegmentDrag& drag, const SegmentTimes& segment, double translation, double pps);

// The range a double click at `time` adds in a project of `duration` seconds: five seconds from
// the time, moved back to end at the project's end when needed and never before 0. Nothing when
// that leaves no length (end <= start).
std::optional<std::pair<double, double>> pipSegmentRangeAt(double time, double duration);

// The id in `after` that `before` did not have: the segment an add created.
std::optional<Uuid> addedSegmentId(const std::vector<model::PiPSegment>& before,
                                   const std::vector<model::PiPSegment>& after);

}  // namespace glimra::timeline_view
