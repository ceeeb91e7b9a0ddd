/*
 * Holds the arithmetic for putting movie files and the marks of a take on the timeline, as
 * functions of their arguments alone. Files become clips and tracks, which fitToCommonLength cuts
 * to the shortest one. Times relative to a take are shifted by its start, and switch points become
 * picture-in-picture segments. fitReplacement computes the trims with which another source fills
 * an existing slot.
 */
#include "Glimra/editor/media_intake_rules.h"

#include <algorithm>
#include <cmath>

namespace glimra::editor {

namespace {

// Negative values, NaN and infinities all become 0.
double nonNegative(double value) {
    return std::isfinite(value) && value > 0 ? value : 0;
}

}  // namespace

double limitedStartTrim(double trim, double duration) {
    // At least kIntakeEndMargin of the file must remain after the trim; a file shorter than that
    // margin gets no trim at all.
    const double largest = std::max(duration - kIntakeEndMargin, 0.0);
    return std::min(std::isnan(trim) ? 0 : std::max(trim, 0.0), largest);
}

model::TimelineTrack makeIntakeTrack(model::TrackType type, std::vector<model::TimelineClip> clips) {
    model::TimelineTrack track;
    track.type = type;
    track.clips = std::move(clips);
    track.isVisible = true;
    track.isMuted = false;
    track.volume = 1;
    return track;
}

model::TimelineClip makeIntakeClip(const model::Url& file, double duration, double trimStart) {
    model::TimelineClip clip;
    clip.sourceURL = file;
    clip.startTime = 0;
    // The clip starts at 0 and lasts for what the trim leaves: 10 seconds with a trim of 2 end at
    // 8. A trim beyond the end gives an empty clip, not a negative one.
    clip.endTime = std::max(duration - trimStart, 0.0);
    clip.trimStart = trimStart;
    clip.trimEnd = 0;
    clip.sourceDuration = duration;
    return clip;
}

void fitToCommonLength(std::vector<model::TimelineTrack>& tracks) {
    std::optional<double> common;
    for (const model::TimelineTrack& track : tracks) {
        if (track.clips.empty())
            continue;
        // Only a track's first clip is measured, and one without length is passed over so that it
        // cannot pull the common length to 0. Clips of 10 and 8 seconds both end up 8 long;
        // shorter clips are never stretched.
        const double available = track.clips.front().duration();
        if (available > 0)
            common = std::min(common.value_or(available), available);
    }
    if (!common)
        return;
    for (model::TimelineTrack& track : tracks)
        for (model::TimelineClip& clip : track.clips)
            clip.endTime = clip.startTime + std::min(clip.duration(), *common);
}

void appendPlacedSwitchPoints(std::vector<model::SwitchPoint>& out, const std::vector<model::SwitchPoint>& points,
                              double takeStart, double takeLength) {
    for (model::SwitchPoint point : points) {
        // A switch outside the take is moved to its nearest edge, not dropped: in a take from 20
        // lasting 10, a point at 12 lands at 30. takeLength must not be negative, since std::clamp
        // needs its bounds in order.
        point.time = takeStart + std::clamp(nonNegative(point.time), 0.0, takeLength);
        out.push_back(std::move(point));
    }
}

void appendPlacedCursorEvents(std::vector<model::CursorEvent>& out, const std::vector<model::CursorEvent>& events,
                              double takeStart, double takeLength) {
    for (model::CursorEvent event : events) {
        // Unlike switch points, cursor events outside the take are dropped. The negated test drops
        // NaN timestamps as well.
        if (!(event.timestamp >= 0 && event.timestamp <= takeLength))
            continue;
        event.timestamp += takeStart;
        out.push_back(event);
    }
}

std::vector<model::PiPSegment> pipSegmentsFromSwitchPoints(const std::vector<model::SwitchPoint>& points,
                                                           double projectDuration, const model::PiPConfig& config) {
    std::vector<model::PiPSegment> segments;
    for (size_t i = 0; i < points.size(); ++i) {
        const double start = points[i].time;
        // Each point holds until the next and the last until the project ends, so the points must
        // be in time order. Points at 0 and 5 in a project of 12 give 0 to 5 and 5 to 12, if both
        // exceed kShortestSwitchInterval.
        const double end = i + 1 < points.size() ? points[i + 1].time : projectDuration;
        if (!(end - start > kShortestSwitchInterval))
            continue;
        const bool primaryMain = points[i].toTrack == 0;
        model::PiPSegment segment;
        segment.startTime = start;
        segment.endTime = end;
        segment.mainTrack = primaryMain ? model::TrackType::primary : model::TrackType::secondary;
        segment.pipTrack = primaryMain ? model::TrackType::secondary : model::TrackType::primary;
        segment.config = config;
        segment.transitionIn = model::PiPTransition::scale;
        segment.transitionOut = model::PiPTransition::scale;
        segments.push_back(std::move(segment));
    }
    return segments;
}

std::optional<ReplacementTrims> fitReplacement(double slotLength, double sourceDuration, double currentTrimStart) {
    if (slotLength > sourceDuration + kReplacementFitTolerance)
        return std::nullopt;
    ReplacementTrims trims;
    // The current start is kept if enough source follows it. For a slot of 4 in a source of 10, a
    // start of 1 stays and leaves an end trim of 5, while a start of 7 moves back to 6 with no end
    // trim. A source short by no more than the tolerance gets 0 for both.
    trims.trimStart = std::min(nonNegative(currentTrimStart), std::max(sourceDuration - slotLength, 0.0));
    trims.trimEnd = std::max(sourceDuration - trims.trimStart - slotLength, 0.0);
    return trims;
}

}  // namespace glimra::editor
