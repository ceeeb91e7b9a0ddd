#pragma once

#include <optional>
#include <vector>

#include "Glimra/model/timeline_track.h"
#include "Glimra/timeline_view/core/timeline_scale.h"

// The rules of the clip lanes: which clips get a block, where a block sits, what a press on a
// block does (trim the start, trim the end or move), the snap guide of a move, the live trim
// limits, and the one edit a drag ends in. Thread: main (values only).
namespace glimra::timeline_view {

enum class ClipResizeEdge { left, right };

struct ClipDragMode {
    enum class Kind { move, resize };
    Kind kind = Kind::move;
    ClipResizeEdge edge = ClipResizeEdge::left;  // for resize
    static ClipDragMode move() { return {Kind::move}; }
    static ClipDragMode resize(ClipResizeEdge edge) { return {Kind::resize, edge}; }
    bool operator==(const ClipDragMode&) const = default;
};

// What a drag that starts x points into a block w wide does: the end zones (12 % of the width,
// 14 ... 28 points) trim, the middle moves; a block of 28 points or less only trims, split in half.
ClipDragMode hitTestClipDragMode(double width, double x);

// The clip's length as drawn: from its clamped start to its effective end.
double displayedLength(const model::TimelineClip& clip);

// The drag state all clip lanes share (the frame owns it) ...
struct SharedClipDrag {
    std::optional<Uuid> draggedClipId;
    double dragOffset = 0;               // the move's raw pointer translation, points
    std::optional<double> snapLineTime;  // the snap guide while a move is near another clip's edge
};

// ... and each lane's own.
struct LaneClipDrag {
    std::optional<ClipDragMode> mode;
    double resizeStartTime = 0;  // live start of a start trim
    double resizeEndTime = 0;    // live end of an end trim
    std::optional<ClipResizeEdge> resizeEdge() const;
};

// Indexes of the clips that get a block: those touching the range (stored times), and the
// dragged clip wherever it is.
std::vector<size_t> visibleClipIndexes(const model::TimelineTrack& track, const std::optional<Uuid>& dragged,
                                       const TimeRange& range);

// Where a clip's block starts in the lane: following a move or a start trim while dragged.
double clipOffsetX(const model::TimelineClip& clip, const SharedClipDrag& shared, const LaneClipDrag& lane, double pps);

// The edge a moved clip snaps to: within 8 points of another clip's edge (end to start, start to
// end, start to start), the last such clip in track and clip order winning.
std::optional<double> snapTime(const std::vector<model::TimelineTrack>& tracks, const Uuid& dragged, double newStart,
                               double length, double pps);

// One change of a drag that started startX points into the clip's block and has moved
// `translation` points. Returns true when it began a new drag: the caller then selects the clip.
bool clipDragChanged(SharedClipDrag& shared, LaneClipDrag& lane, const model::TimelineClip& clip,
                     const std::vector<model::TimelineTrack>& tracks, double startX, double translation, double pps);

// The edit a drag ends in: the raw position of a move, the live time of a trim.
struct ClipEdit {
    enum class Kind { none, move, trimStart, trimEnd };
    Kind kind = Kind::none;
    Uuid clipId;
    double time = 0;
    bool operator==(const ClipEdit&) const = default;
};
ClipEdit clipDragEnded(SharedClipDrag& shared, LaneClipDrag& lane, const model::TimelineClip& clip, double translation,
                       double pps);

}  // namespace glimra::timeline_view
