/*
 * Changes a clip's trims within the bounds of its source and keeps its place on the timeline in
 * step. The linked trim sends a change through the same two setters for the rest of the group, so
 * a clip with little source left stops at its own bound while the others go on. Finding transition
 * pairs stands apart and only reads the track.
 */
#include "Glimra/editor/clip_trim_rules.h"

#include <cmath>

#include "Glimra/editor/sort_orders.h"

namespace glimra::editor {

namespace {

// Raised to 0 first, then lowered to the bound, then never below 0.
double boundedTrim(double candidate, double upperBound) {
    // NaN needs its own test because every comparison with it is false.
    double trim = (std::isnan(candidate) || candidate < 0) ? 0 : candidate;
    if (trim > upperBound)
        trim = upperBound;
    // The bound is negative when the source is shorter than the other trim plus 0.5 s, and
    // lowering to it would have made the trim negative.
    return trim < 0 || std::isnan(trim) ? 0 : trim;
}

// Clips meet when the end of one and the start of the next are closer than this, seconds.
constexpr double kMeetTolerance = 0.01;

}  // namespace

void setTrimStart(model::TimelineClip& clip, double candidate) {
    const double trim = boundedTrim(candidate, clip.sourceDuration - clip.trimEnd - kMinimumShownSource);
    // Runs before trimStart is overwritten, as it needs the old value: a trim going from 1 to 3
    // moves a start of 5 to 7.
    clip.startTime += trim - clip.trimStart;
    clip.trimStart = trim;
}

void setTrimEnd(model::TimelineClip& clip, double candidate) {
    const double trim = boundedTrim(candidate, clip.sourceDuration - clip.trimStart - kMinimumShownSource);
    // A 10 s source trimmed by 1 at the start and now 2 at the end shows 7 s, so a clip starting
    // at 5 ends at 12.
    clip.endTime = clip.startTime + (clip.sourceDuration - clip.trimStart - trim);
    clip.trimEnd = trim;
}

void applyLinkedTrim(model::TimelineProject& project, const Uuid& group, const Uuid& trimmedClipId, double startDelta,
                     double endDelta) {
    const bool trimsStart = std::isfinite(startDelta) && std::abs(startDelta) > kEditTolerance;
    const bool trimsEnd = std::isfinite(endDelta) && std::abs(endDelta) > kEditTolerance;
    if (!trimsStart && !trimsEnd)
        return;
    for (model::TimelineTrack& track : project.tracks) {
        for (model::TimelineClip& clip : track.clips) {
            if (clip.linkGroupId != group || clip.id == trimmedClipId)
                continue;
            // The start goes first, because the bound and the end time set by setTrimEnd depend on
            // the clip's new trimStart and startTime.
            if (trimsStart)
                setTrimStart(clip, clip.trimStart + startDelta);
            if (trimsEnd)
                setTrimEnd(clip, clip.trimEnd + endDelta);
        }
    }
}

std::vector<std::pair<model::TimelineClip, model::TimelineClip>> transitionClipPairs(
    const model::TimelineTrack& track) {
    std::vector<std::pair<model::TimelineClip, model::TimelineClip>> pairs;
    if (track.clips.size() < 2)
        return pairs;
    // Sorting a copy leaves the track's own order alone; the pairs hold copies too.
    std::vector<model::TimelineClip> clips = track.clips;
    sortByStartTime(clips);
    for (size_t i = 1; i < clips.size(); ++i) {
        const model::TimelineClip& previous = clips[i - 1];
        const model::TimelineClip& next = clips[i];
        // The absolute difference lets a slight overlap count as meeting, just like a slight gap.
        if (next.transitionIn && std::abs(previous.endTime - next.startTime) < kMeetTolerance)
            pairs.emplace_back(previous, next);
    }
    return pairs;
}

}  // namespace glimra::editor
