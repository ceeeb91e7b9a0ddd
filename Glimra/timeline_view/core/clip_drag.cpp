/*
 * Follows a clip drag from its first movement to the edit it results in. clipDragChanged starts
 * the drag, fixes whether it moves or trims, and then updates the offset or the live edge from the
 * total travel; clipDragEnded turns that state into one ClipEdit and clears it. The clip's stored
 * times stay untouched throughout, so clipOffsetX adds the live state when a block is placed.
 */
#include "Glimra/timeline_view/core/clip_drag.h"

#include <algorithm>
#include <cmath>

#include "Glimra/model/timeline_time.h"

namespace glimra::timeline_view {

namespace {

constexpr double kMinimumTrimLength = 0.5;
// In points, so the reach in seconds shrinks as the scale grows: at 60 points per second it is
// about 0.13 s.
constexpr double kSnapDistance = 8;

}  // namespace

ClipDragMode hitTestClipDragMode(double width, double x) {
    const double w = std::max(width, 1.0);
    const double px = std::clamp(std::isfinite(x) ? x : 0.0, 0.0, w);
    // Each trim zone is 12% of the width, within 14 to 28 points: a block 100 wide gets 14, one of
    // 200 gets 24 and one of 300 gets 28.
    const double zone = std::clamp(0.12 * w, 14.0, 28.0);
    // In a block of 28 points or less the zones would leave no middle, so each half trims its own
    // end and the clip cannot be moved.
    if (w <= 2 * zone)
        return ClipDragMode::resize(px <= w / 2 ? ClipResizeEdge::left : ClipResizeEdge::right);
    if (px <= zone)
        return ClipDragMode::resize(ClipResizeEdge::left);
    if (px >= w - zone)
        return ClipDragMode::resize(ClipResizeEdge::right);
    return ClipDragMode::move();
}

double displayedLength(const model::TimelineClip& clip) {
    return clip.effectiveEndTime() - model::clampedTimelineTime(clip.startTime);
}

std::optional<ClipResizeEdge> LaneClipDrag::resizeEdge() const {
    if (!mode || mode->kind != ClipDragMode::Kind::resize)
        return std::nullopt;
    return mode->edge;
}

std::vector<size_t> visibleClipIndexes(const model::TimelineTrack& track, const std::optional<Uuid>& dragged,
                                       const TimeRange& range) {
    std::vector<size_t> indexes;
    for (size_t i = 0; i < track.clips.size(); ++i) {
        const auto& clip = track.clips[i];
        // The dragged clip is listed wherever its stored times lie, since its offset may have
        // carried it into view from outside the range.
        if (clip.id == dragged || range.overlaps(clip.startTime, clip.endTime))
            indexes.push_back(i);
    }
    return indexes;
}

double clipOffsetX(const model::TimelineClip& clip, const SharedClipDrag& shared, const LaneClipDrag& lane,
                   double pps) {
    if (shared.draggedClipId == clip.id) {
        const auto edge = lane.resizeEdge();
        if (edge == ClipResizeEdge::left)
            return lane.resizeStartTime * pps;
        // Without an edge the drag is a move. A right trim falls through to the stored start,
        // which it does not change.
        if (!edge)
            return clip.startTime * pps + shared.dragOffset;
    }
    return clip.startTime * pps;
}

std::optional<double> snapTime(const std::vector<model::TimelineTrack>& tracks, const Uuid& dragged, double newStart,
                               double length, double pps) {
    const double threshold = kSnapDistance / pps;
    const double newEnd = newStart + length;
    std::optional<double> found;
    for (const auto& track : tracks) {
        for (const auto& other : track.clips) {
            if (other.id == dragged)
                continue;
            // Within one clip its end is tried before its start. Each later match replaces the one
            // before, so the last match in track order is returned, not the nearest.
            if (std::abs(newStart - other.endTime) < threshold) {
                found = other.endTime;
            } else if (std::abs(newEnd - other.startTime) < threshold ||
                       std::abs(newStart - other.startTime) < threshold) {
                found = other.startTime;
            }
        }
    }
    return found;
}

bool clipDragChanged(SharedClipDrag& shared, LaneClipDrag& lane, const model::TimelineClip& clip,
                     const std::vector<model::TimelineTrack>& tracks, double startX, double translation, double pps) {
    const bool started = shared.draggedClipId != clip.id;
    if (started) {
        shared.draggedClipId = clip.id;
        // Both edges start from the stored times, so a trim refused from the outset ends with the
        // edge where it was.
        lane.resizeStartTime = clip.startTime;
        lane.resizeEndTime = clip.endTime;
        // Decided once from the grab point; later movement cannot turn a move into a trim.
        lane.mode = hitTestClipDragMode(displayedLength(clip) * pps, startX);
    }
    const double dt = translation / pps;
    if (!lane.mode)
        return started;
    if (lane.mode->kind == ClipDragMode::Kind::move) {
        shared.dragOffset = translation;
        shared.snapLineTime = snapTime(tracks, clip.id, clip.startTime + dt, displayedLength(clip), pps);
    } else if (lane.mode->edge == ClipResizeEdge::right) {
        const double end = clip.endTime + dt;
        // A length under the minimum leaves the last accepted edge in place. For a clip from 2 to
        // 6 s, moving the end by -3.8 s would leave 0.2 s and is ignored.
        if (end - clip.startTime >= kMinimumTrimLength)
            lane.resizeEndTime = end;
    } else {
        // The start is held at zero before the length is checked, so a pull past the beginning
        // stops there.
        const double start = std::max(0.0, clip.startTime + dt);
        if (clip.endTime - start >= kMinimumTrimLength)
            lane.resizeStartTime = start;
    }
    return started;
}

ClipEdit clipDragEnded(SharedClipDrag& shared, LaneClipDrag& lane, const model::TimelineClip& clip, double translation,
                       double pps) {
    ClipEdit edit{ClipEdit::Kind::none, clip.id, 0};
    if (lane.mode && lane.mode->kind == ClipDragMode::Kind::move) {
        // The time comes from the release point itself; snapLineTime is not applied here.
        edit = {ClipEdit::Kind::move, clip.id, clip.startTime + translation / pps};
    } else if (lane.mode && lane.mode->edge == ClipResizeEdge::right) {
        // Trims use the last accepted edge rather than the final travel, so the edit matches what
        // was drawn.
        edit = {ClipEdit::Kind::trimEnd, clip.id, lane.resizeEndTime};
    } else if (lane.mode) {
        edit = {ClipEdit::Kind::trimStart, clip.id, lane.resizeStartTime};
    }
    // Cleared only after the edit has read the resize times. The empty id makes the next
    // clipDragChanged count as a new start, even for the same clip.
    shared = {};
    lane = {};
    return edit;
}

}  // namespace glimra::timeline_view
