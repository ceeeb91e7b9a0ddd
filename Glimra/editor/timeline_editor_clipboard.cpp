// The editor's one-clip clipboard, the clip selection and playhead stepping.
#include <cmath>
#include <string>

#include "Glimra/editor/clip_trim_rules.h"
#include "Glimra/editor/decimal_text.h"
#include "Glimra/editor/sort_orders.h"
#include "Glimra/editor/timeline_editor.h"
#include "platform/foundation/log.h"

namespace glimra::editor {

namespace {

using model::TimelineClip;
using model::TimelineProject;
using model::TimelineTrack;

// Gives the part after the last slash, or the whole path when it has none. It is empty for a path
// that ends in a slash.
std::string fileName(const model::Url& url) {
    const std::string path = url.path();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Finds the clip that a command should act on: the selected one if it still exists, otherwise,
// when allowed, the one under the playhead. The latter also becomes the selection, so a second
// call gives the same answer.
std::optional<Uuid> TimelineEditor::resolveTargetClipId(bool selectingAtPlayhead) {
    if (const auto selected = selectedClipId_.value()) {
        if (clipWithId(*selected))
            return selected;
        selectedClipId_.set(std::nullopt);  // names a clip that no longer exists
    }
    if (selectingAtPlayhead) {
        if (const auto atPlayhead = clipIdAtPlayhead()) {
            selectedClipId_.set(atPlayhead);
            return atPlayhead;
        }
    }
    return std::nullopt;
}

void TimelineEditor::copyClip() {
    const auto id = resolveTargetClipId(true);
    if (!id)
        return;
    // The search covers all tracks because the clip's track type has to be stored with it; pasting
    // picks its track by that type.
    for (const TimelineTrack& track : project_.value().tracks) {
        for (const TimelineClip& clip : track.clips) {
            if (clip.id != *id)
                continue;
            clipboardClip_.set(clip);
            clipboardTrackType_.set(track.type);
            logMessage(LogCategory::clipboard, "Copied clip: " + logSafe(fileName(clip.sourceURL)));
            return;
        }
    }
}

void TimelineEditor::cutClip() {
    const auto id = resolveTargetClipId(true);
    if (!id)
        return;
    // Copying resolves the target again and finds the same clip, since the call above has left it
    // selected. It must come before the deletion, while the clip is still in the project.
    copyClip();
    rippleDeleteClip(*id);
}

// Shared last step of pasting and duplicating. The track index must be valid, and the undo step is
// the caller's task, to be recorded before this call.
void TimelineEditor::addClipCopy(size_t trackIndex, TimelineClip clip, bool selectTrack) {
    // Both ids are read up front, because the clip is moved away inside the change.
    const Uuid clipId = clip.id;
    const Uuid trackId = project_.value().tracks[trackIndex].id;
    changeProject([&](TimelineProject& project) {
        auto& clips = project.tracks[trackIndex].clips;
        clips.push_back(std::move(clip));
        sortByStartTime(clips);
    });
    selectedClipId_.set(clipId);
    if (selectTrack)
        selectedTrackId_.set(trackId);
    hasUnsavedChanges_.set(true);
    scheduleRebuildLater(PreviewRebuildReason::structural);
}

void TimelineEditor::pasteClip() {
    const auto& source = clipboardClip_.value();
    const auto& trackType = clipboardTrackType_.value();
    if (!source || !trackType) {
        logMessage(LogCategory::clipboard, "Nothing to paste");
        return;
    }
    recordUndoStep();
    const auto& tracks = project_.value().tracks;
    size_t trackIndex = 0;
    // The first track of the matching type wins when there are several.
    while (trackIndex < tracks.size() && tracks[trackIndex].type != *trackType)
        ++trackIndex;
    if (trackIndex == tracks.size()) {
        logMessage(LogCategory::warning, "No matching track for paste");
        return;
    }
    const double playhead = playback_->currentTime().value();
    TimelineClip pasted = *source;
    // A fresh id keeps the copy distinct from its original, as selection and lookup go by id. It
    // also lets the same clip be pasted repeatedly.
    pasted.id = Uuid::random();
    pasted.remoteBackupSessionID.reset();
    pasted.startTime = playhead;
    // A clip that takes 4 seconds on the timeline, pasted at 12, runs from 12 to 16. Nothing here
    // moves clips already in that place.
    pasted.endTime = playhead + timelineLength(*source);
    addClipCopy(trackIndex, std::move(pasted), true);
    logMessage(LogCategory::clipboard, "Pasted clip at " + decimalText(playhead));
}

// Acts only on an explicit selection and, unlike copying, does not fall back to the clip under the
// playhead.
void TimelineEditor::duplicateClip() {
    const auto selected = selectedClipId_.value();
    if (!selected)
        return;
    recordUndoStep();
    const auto& tracks = project_.value().tracks;
    for (size_t t = 0; t < tracks.size(); ++t) {
        for (const TimelineClip& clip : tracks[t].clips) {
            if (clip.id != *selected)
                continue;
            TimelineClip copy = clip;
            copy.id = Uuid::random();
            copy.remoteBackupSessionID.reset();
            // The copy follows its original directly: a clip of 3 seconds that ends at 8 gets a
            // copy from 8 to 11.
            copy.startTime = clip.endTime;
            copy.endTime = clip.endTime + timelineLength(clip);
            addClipCopy(t, std::move(copy), false);
            logMessage(LogCategory::clipboard, "Duplicated clip");
            // Leaving at once is necessary, because the loops walk the very clip list that
            // addClipCopy has just extended and sorted.
            return;
        }
    }
}

// ---- Selection and stepping.

void TimelineEditor::selectClip() {
    // An existing selection is kept. Otherwise the first stored clip of the first track that has
    // one is chosen.
    if (selectedClipId_.value())
        return;
    for (const TimelineTrack& track : project_.value().tracks) {
        if (!track.clips.empty()) {
            select(track.clips.front().id, track.id);
            return;
        }
    }
}

namespace {

// Every clip with its track: tracks in stored order, each track's clips in time order.
std::vector<std::pair<TimelineClip, Uuid>> clipOrder(const TimelineProject& project) {
    std::vector<std::pair<TimelineClip, Uuid>> order;
    for (const TimelineTrack& track : project.tracks) {
        // The clips are copied so that sorting them leaves the project alone. The callers can then
        // change the selection while walking the result.
        std::vector<TimelineClip> clips = track.clips;
        sortByStartTime(clips);
        for (TimelineClip& clip : clips)
            order.emplace_back(std::move(clip), track.id);
    }
    return order;
}

}  // namespace

void TimelineEditor::selectNextClip() {
    const auto selected = selectedClipId_.value();
    if (!selected) {
        selectClip();
        return;
    }
    // The flag is raised at the selected clip, and the next clip in the order is taken, which may
    // be on the following track. After the last clip nothing happens; the selection does not wrap
    // around.
    bool passed = false;
    for (const auto& [clip, trackId] : clipOrder(project_.value())) {
        if (passed) {
            select(clip.id, trackId);
            return;
        }
        passed = clip.id == *selected;
    }
}

void TimelineEditor::selectPreviousClip() {
    const auto selected = selectedClipId_.value();
    if (!selected) {
        selectClip();
        return;
    }
    // Remembers the clip just walked past, with its track. It is still empty when the selected
    // clip is the first, and the selection then stays.
    std::optional<std::pair<Uuid, Uuid>> previous;
    for (const auto& [clip, trackId] : clipOrder(project_.value())) {
        if (clip.id == *selected) {
            if (previous)
                select(previous->first, previous->second);
            return;
        }
        previous = std::pair(clip.id, trackId);
    }
}

void TimelineEditor::stepForward(double seconds) {
    if (!std::isfinite(seconds))
        return;
    // From where the user last asked to be: a seek still on its way has not moved the player yet.
    const double target = std::min(playback_->askedTime() + seconds, project_.value().duration());
    playback_->seek(target);
}

void TimelineEditor::stepBackward(double seconds) {
    if (!std::isfinite(seconds))
        return;
    // With the last requested time at 0.4, a step of 1 second gives -0.6, which becomes 0.
    // Counting from the requested time lets quick repeated steps add up.
    double target = playback_->askedTime() - seconds;
    if (target <= 0)
        target = 0;
    playback_->seek(target);
}

}  // namespace glimra::editor
