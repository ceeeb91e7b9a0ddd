// Clip commands of the editor: lookups, splitting, trimming, moving, deleting and link groups.
//
// A track's clips stay in stored order, which need not be time order: lookups take the first match,
// searching the tracks in project order and each track's clips in stored order.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Glimra/editor/clip_trim_rules.h"
#include "Glimra/editor/timeline_editor.h"
#include "Glimra/editor/track_queries.h"
#include "platform/foundation/log.h"

namespace glimra::editor {

namespace {

using model::TimelineClip;
using model::TimelineProject;
using model::TimelineTrack;

// Both comparisons are strict because a cut exactly on an edge would leave a piece of zero length.
// For a clip from 4 to 9, a time of 6 passes while 4 and 9 do not.
bool spansStrictly(const TimelineClip& clip, double time) {
    return clip.startTime < time && time < clip.endTime;
}

// Moves each member of the group by the same delta, on all tracks, and keeps its length. The limit
// at zero applies per clip: with a delta of -3, a clip starting at 5 goes to 2 while one starting
// at 1 stops at 0, so the distance between them shrinks from 4 to 2.
void shiftLinkGroup(TimelineProject& project, double delta, Uuid group) {
    for (TimelineTrack& track : project.tracks) {
        for (TimelineClip& clip : track.clips) {
            if (clip.linkGroupId != group)
                continue;
            // Measured before startTime is overwritten, since the new end is the new start plus
            // the old length.
            const double length = timelineLength(clip);
            const double start = std::max(clip.startTime + delta, 0.0);
            clip.startTime = start;
            clip.endTime = start + length;
        }
    }
}

}  // namespace

// ---- Lookups.

std::optional<TimelineClip> TimelineEditor::clipWithId(Uuid id) const {
    const auto place = firstClipWithId(project_.value().tracks, id);
    if (!place)
        return std::nullopt;
    // The caller gets a copy, which stays usable after the project changes but does not follow
    // those changes.
    return project_.value().tracks[place->track].clips[place->clip];
}

std::optional<Uuid> TimelineEditor::clipIdAtPlayhead() const {
    const double t = playback_->currentTime().value();
    const auto& tracks = project_.value().tracks;
    // Primary tracks first, the others behind them in project order.
    for (const bool primaryPass : {true, false}) {
        for (const TimelineTrack& track : tracks) {
            if ((track.type == model::TrackType::primary) != primaryPass)
                continue;
            // The start belongs to the clip and the end does not, so clips that meet never both
            // match: with one clip from 0 to 5 and the next from 5 to 9, time 5 finds the second.
            for (const TimelineClip& clip : track.clips)
                if (clip.startTime <= t && t < clip.endTime)
                    return clip.id;
        }
    }
    return std::nullopt;
}

// An id without a clip answers false, the same as a clip with nothing trimmed.
bool TimelineEditor::hasTrimmedStart(Uuid id) const {
    const auto clip = clipWithId(id);
    return clip && clip->trimStart > 0;
}

bool TimelineEditor::hasTrimmedEnd(Uuid id) const {
    const auto clip = clipWithId(id);
    return clip && clip->trimEnd > 0;
}

std::set<Uuid> TimelineEditor::clipIdsToDelete(Uuid id) const {
    const auto clip = clipWithId(id);
    // An unknown id comes back as a set of one, which later matches no clip. The group check also
    // matters for the comparison below: two empty optionals compare equal, so without it an
    // unlinked clip would gather all the other unlinked clips.
    if (!clip || !clip->linkGroupId)
        return {id};
    std::set<Uuid> ids;
    for (const TimelineTrack& track : project_.value().tracks)
        for (const TimelineClip& c : track.clips)
            if (c.linkGroupId == clip->linkGroupId)
                ids.insert(c.id);
    return ids;
}

// Copies the matches in project order, not in the order of the set. Ids that match no clip are
// left out.
std::vector<TimelineClip> TimelineEditor::clipsWithIds(const std::set<Uuid>& ids) const {
    std::vector<TimelineClip> found;
    for (const TimelineTrack& track : project_.value().tracks)
        for (const TimelineClip& clip : track.clips)
            if (ids.contains(clip.id))
                found.push_back(clip);
    return found;
}

bool TimelineEditor::isSelectedClipLinked() const {
    const auto& selected = selectedClipId_.value();
    if (!selected)
        return false;
    const auto clip = clipWithId(*selected);
    return clip && clip->isLinked();
}

void TimelineEditor::select(Uuid clipId, Uuid trackId) {
    selectedClipId_.set(clipId);
    selectedTrackId_.set(trackId);
}

// ---- Splitting.

void TimelineEditor::splitClip(Uuid id, double time) {
    const auto clip = clipWithId(id);
    if (!clip) {
        // An id whose clip is gone must not stay selected; a selection of another clip is left
        // alone.
        if (selectedClipId_.value() == id)
            selectedClipId_.set(std::nullopt);
        return;
    }
    if (!std::isfinite(time))
        return;
    recordUndoStep();

    // The clip itself and the members of its group that run across the time.
    std::set<Uuid> splitSet{id};
    // The target is in the set even if the time misses it, and the loop below tests it again.
    // Group members that the time misses stay whole and keep their old group id. The check for a
    // group is needed because two empty group ids would compare equal.
    if (clip->linkGroupId)
        for (const TimelineTrack& track : project_.value().tracks)
            for (const TimelineClip& c : track.clips)
                if (c.linkGroupId == clip->linkGroupId && spansStrictly(c, time))
                    splitSet.insert(c.id);
    // All left pieces share one fresh group and all right pieces another, so each side stays
    // linked in itself and can be moved or deleted without the other. An unlinked clip yields
    // unlinked pieces.
    const std::optional<Uuid> leftGroup = clip->linkGroupId ? std::optional(Uuid::random()) : std::nullopt;
    const std::optional<Uuid> rightGroup = clip->linkGroupId ? std::optional(Uuid::random()) : std::nullopt;

    std::optional<std::pair<Uuid, Uuid>> leftPieceOfTarget;  // clip, track
    bool cut = false;
    // The cuts are made in a copy of the project, which is published once after the loop and
    // dropped if nothing was cut.
    model::TimelineProject changed = project_.value();
    for (TimelineTrack& track : changed.tracks) {
        // From the last clip to the first, so the positions still to visit stay valid.
        for (size_t i = track.clips.size(); i-- > 0;) {
            // A copy rather than a reference, because its slot is overwritten and the insertion
            // may reallocate the vector.
            const TimelineClip original = track.clips[i];
            if (!splitSet.contains(original.id) || !spansStrictly(original, time))
                continue;
            // The cut as a position in the source. A clip from 10 to 20 with a source of 15,
            // trimStart 2 and trimEnd 3, cut at 14, gives 4 + 2 = 6. The left piece then trims 15
            // - 6 = 9 from its end and shows 4 seconds; the right piece trims 6 from its start,
            // keeps trimEnd 3 and shows 6 seconds.
            const double offset = (time - original.startTime) + original.trimStart;
            TimelineClip left = original;
            left.id = Uuid::random();
            left.endTime = time;
            left.trimEnd = original.sourceDuration - offset;
            left.linkGroupId = leftGroup;
            TimelineClip right = original;
            right.id = Uuid::random();
            right.startTime = time;
            right.trimStart = offset;
            right.linkGroupId = rightGroup;
            track.clips[i] = left;
            track.clips.insert(track.clips.begin() + static_cast<std::ptrdiff_t>(i) + 1, right);
            // The original id no longer exists after the cut, so the left piece is remembered to
            // take over the selection.
            if (original.id == id)
                leftPieceOfTarget = std::pair(left.id, track.id);
            cut = true;
        }
    }
    if (!cut)
        return;
    // Published before the selection changes, so that the selected id already names a clip of the
    // current project.
    publishProject(std::move(changed));
    if (leftPieceOfTarget)
        select(leftPieceOfTarget->first, leftPieceOfTarget->second);
    hasUnsavedChanges_.set(true);
    scheduleRebuildLater(PreviewRebuildReason::structural);
}

// A selected clip that still exists is the target, even if the playhead is outside it; splitClip
// then cuts nothing. Otherwise the clip under the playhead becomes both selection and target, and
// if there is none the stale selection is cleared.
void TimelineEditor::splitAtPlayhead() {
    std::optional<Uuid> target;
    if (const auto& selected = selectedClipId_.value(); selected && clipWithId(*selected))
        target = selected;
    if (!target) {
        target = clipIdAtPlayhead();
        selectedClipId_.set(target);
        if (!target)
            return;
    }
    splitClip(*target, playback_->currentTime().value());
}

// ---- Trimming and moving.

void TimelineEditor::trimClip(Uuid id, std::optional<double> start, std::optional<double> end) {
    // A time that is not finite is no edge position: that edge stays.
    const bool movesStart = start && std::isfinite(*start);
    const bool movesEnd = end && std::isfinite(*end);
    const double startEdge = movesStart ? *start : 0;
    const double endEdge = movesEnd ? *end : 0;
    const auto place = firstClipWithId(project_.value().tracks, id);
    if (!place || (!movesStart && !movesEnd))
        return;
    // The untouched copy serves as the base for the change test and for the trim differences
    // passed on to linked clips.
    const TimelineClip original = project_.value().tracks[place->track].clips[place->clip];
    TimelineClip trimmed = original;
    // The requested edges are timeline times, while the trim rules take trim amounts, so the
    // distance an edge travels is added to or taken from the current trim. For a clip from 10 to
    // 20 with trimStart 2 and trimEnd 3, a start of 12 asks for trimStart 4, and an end of 18 asks
    // for trimEnd 5. The start goes first, and the end is computed from the clip it leaves.
    if (movesStart)
        setTrimStart(trimmed, (startEdge - trimmed.startTime) + trimmed.trimStart);
    if (movesEnd)
        setTrimEnd(trimmed, trimmed.trimEnd - (endEdge - trimmed.endTime));
    const auto moved = [](double a, double b) { return std::abs(a - b) > kEditTolerance; };
    // Compares what the trim rules made of the request, not the request itself: if all four values
    // stay within the tolerance, the project is not edited and no rebuild is scheduled.
    if (!moved(trimmed.startTime, original.startTime) && !moved(trimmed.endTime, original.endTime) &&
        !moved(trimmed.trimStart, original.trimStart) && !moved(trimmed.trimEnd, original.trimEnd))
        return;
    editProject([&](TimelineProject& project) {
        project.tracks[place->track].clips[place->clip] = trimmed;
        // Linked clips receive the change in trim rather than the new trim, since their own trims
        // may differ. The differences come from the trimmed clip, so they reflect the result of
        // the trim rules.
        if (trimmed.linkGroupId)
            editor::applyLinkedTrim(project, *trimmed.linkGroupId, trimmed.id, trimmed.trimStart - original.trimStart,
                                    trimmed.trimEnd - original.trimEnd);
    });
    hasUnsavedChanges_.set(true);
    scheduleRebuildLater(PreviewRebuildReason::structural);
}

// Keeps the clip on its track and in its stored position; only its times change. A start below
// zero counts as zero, and a move within the edit tolerance is ignored.
void TimelineEditor::moveClip(Uuid id, double start) {
    if (!std::isfinite(start))
        return;
    const auto place = firstClipWithId(project_.value().tracks, id);
    if (!place)
        return;
    const TimelineClip clip = project_.value().tracks[place->track].clips[place->clip];
    const double newStart = std::max(start, 0.0);
    if (std::abs(newStart - clip.startTime) <= kEditTolerance)
        return;
    editProject([&](TimelineProject& project) {
        if (!clip.linkGroupId) {
            TimelineClip& target = project.tracks[place->track].clips[place->clip];
            const double length = timelineLength(target);
            target.startTime = newStart;
            target.endTime = newStart + length;
        } else {
            // The moved clip is a member of its group and is shifted here too. The delta uses the
            // limited start: a clip at 2 dragged to -1 shifts the group by -2, not -3.
            shiftLinkGroup(project, newStart - clip.startTime, *clip.linkGroupId);
        }
    });
    hasUnsavedChanges_.set(true);
    scheduleRebuildLater(PreviewRebuildReason::structural);
}

// ---- Deleting.

void TimelineEditor::removeClips(const std::set<Uuid>& ids, bool closeGaps) {
    // Holds plain values and a track index, because the clip that left the gap is erased before
    // the gap is closed.
    struct Gap {
        size_t trackIndex;
        double start;
        double duration;
    };
    // Copied before the erase, since the backup check at the end needs the session ids of clips
    // that are then gone.
    const std::vector<TimelineClip> removed = clipsWithIds(ids);
    changeProject([&](TimelineProject& project) {
        std::vector<Gap> gaps;
        for (size_t t = 0; t < project.tracks.size(); ++t) {
            auto& clips = project.tracks[t].clips;
            // A track contributes at most one gap, taken from its first removed clip in stored
            // order.
            const auto first =
                std::find_if(clips.begin(), clips.end(), [&](const TimelineClip& c) { return ids.contains(c.id); });
            if (first != clips.end())
                gaps.push_back({t, first->startTime, timelineLength(*first)});
            std::erase_if(clips, [&](const TimelineClip& c) { return ids.contains(c.id); });
        }
        if (!closeGaps)
            return;
        for (const Gap& gap : gaps) {
            for (TimelineClip& clip : project.tracks[gap.trackIndex].clips) {
                // Clips starting before the gap stay where they are. With a gap at 4 lasting 3, a
                // clip starting at 9 moves to 6, one starting at 5 moves back only 1, to 4, and
                // one starting at 2 is untouched.
                if (!(clip.startTime >= gap.start))
                    continue;
                // A clip that overlapped the removed one moves no further back than the gap's start.
                const double shift = std::min(gap.duration, clip.startTime - gap.start);
                clip.startTime -= shift;
                clip.endTime -= shift;
            }
        }
    });
    // Must follow the removal, because it looks for sessions among the clips still in the project.
    requestDeletionOfOrphanedBackups(removed);
}

void TimelineEditor::deleteClipAndGroup(Uuid id, bool closeGaps) {
    // The counter is compared after the removal, so a preview rebuild is scheduled only if the
    // project changed.
    const uint64_t changes = projectChangeCount_;
    recordUndoStep();
    removeClips(clipIdsToDelete(id), closeGaps);
    if (selectedClipId_.value() == id)
        selectedClipId_.set(std::nullopt);
    if (projectChangeCount_ != changes)
        scheduleRebuildLater(PreviewRebuildReason::structural);
}

void TimelineEditor::deleteClip(Uuid id) {
    deleteClipAndGroup(id, false);
}

void TimelineEditor::rippleDeleteClip(Uuid id) {
    deleteClipAndGroup(id, true);
}

// A session is requested for deletion only if no remaining clip names it. Several clips can share
// one, for example the two pieces of a split, which both copy it from the original. The set also
// makes sure that a session shared by several removed clips is requested once.
void TimelineEditor::requestDeletionOfOrphanedBackups(const std::vector<TimelineClip>& removed) {
    std::set<std::string> sessions;
    for (const TimelineClip& clip : removed)
        if (clip.remoteBackupSessionID)
            sessions.insert(*clip.remoteBackupSessionID);
    if (sessions.empty())
        return;
    for (const TimelineTrack& track : project_.value().tracks)
        for (const TimelineClip& clip : track.clips)
            if (clip.remoteBackupSessionID)
                sessions.erase(*clip.remoteBackupSessionID);
    if (!onRemoteBackupDeleteRequested)
        return;
    for (const std::string& session : sessions)
        onRemoteBackupDeleteRequested(session);
}

// ---- Link groups.

void TimelineEditor::linkClips() {
    const auto selected = selectedClipId_.value();
    if (!selected)
        return;
    recordUndoStep();
    const auto clip = clipWithId(*selected);
    if (!clip)
        return;
    const Uuid group = Uuid::random();
    const double s = clip->startTime;
    const double e = clip->endTime;
    // Links the selected clip with the clips on all tracks that overlap it in time, replacing any
    // group they had. Touching is not overlapping: for a selection from 4 to 8, a clip from 7 to 9
    // joins and one from 8 to 10 does not. The id test keeps the selected clip in even if its own
    // length is zero.
    changeProject([&](TimelineProject& project) {
        for (TimelineTrack& track : project.tracks)
            for (TimelineClip& c : track.clips)
                if (c.id == *selected || (c.startTime < e && s < c.endTime))
                    c.linkGroupId = group;
    });
    logMessage(LogCategory::link, "Linked clips in group " + group.string());
}

// Takes only the selected clip out; the other members keep their group id and stay linked to each
// other.
void TimelineEditor::unlinkClip() {
    const auto selected = selectedClipId_.value();
    if (!selected)
        return;
    recordUndoStep();
    const auto place = firstClipWithId(project_.value().tracks, *selected);
    if (!place)
        return;
    changeProject(
        [&](TimelineProject& project) { project.tracks[place->track].clips[place->clip].linkGroupId.reset(); });
    logMessage(LogCategory::unlink, "Unlinked clip");
}

void TimelineEditor::unlinkGroup() {
    const auto selected = selectedClipId_.value();
    if (!selected)
        return;
    const auto clip = clipWithId(*selected);
    if (!clip || !clip->linkGroupId)
        return;
    // The group test before this line matters: comparing against an engaged id leaves clips
    // without a group out of the loop's matches.
    const Uuid group = *clip->linkGroupId;
    recordUndoStep();
    changeProject([&](TimelineProject& project) {
        for (TimelineTrack& track : project.tracks)
            for (TimelineClip& c : track.clips)
                if (c.linkGroupId == group)
                    c.linkGroupId.reset();
    });
    logMessage(LogCategory::unlink, "Unlinked all clips in group");
}

}  // namespace glimra::editor
