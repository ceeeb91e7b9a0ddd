// The editor's history: whole-project snapshots on two stacks.
//
// Before its first change an editing operation offers the unchanged project. The offer becomes one
// undo step when the project next changes, and the project then takes that moment as its
// modification date; an edit that changes nothing (a split where no clip is cut, a delete of a clip
// that is not there, a value set to what it was) takes no step, keeps the redo steps and leaves the
// project, its date and its unsaved mark as they were. An offer lapses once the operation that made
// it has returned (at the next turn of the main queue), or, while a gesture is open (a live edit, an
// undo group), when the gesture ends. Every action the user makes is taken back by one undo, in
// order: an operation made of several offers, or a gesture of many changes, is one step. Undo and
// redo pass over snapshots equal to the project shown, so no undo ever looks like doing nothing.
// Like any edit they ask the preview for the rebuilds of what they changed.
#include <cassert>
#include <utility>

#include "Glimra/editor/preview_fingerprints.h"
#include "Glimra/editor/timeline_editor.h"

namespace glimra::editor {

namespace {

// Equal but for the modification date, which every recorded step stamps anew.
bool sameContent(const model::TimelineProject& offered, model::TimelineProject& project) {
    const Instant modifiedAt = std::exchange(project.modifiedAt, offered.modifiedAt);
    const bool same = offered == project;
    project.modifiedAt = modifiedAt;
    return same;
}

// The same for a snapshot. The cursor events, left out of it, are compared with its shared list.
bool sameContent(const ProjectSnapshot& snapshot, model::TimelineProject& project) {
    if (!snapshot.cursorEvents ? !project.cursorEvents.empty() : *snapshot.cursorEvents != project.cursorEvents)
        return false;
    std::vector<model::CursorEvent> events = std::exchange(project.cursorEvents, {});
    const Instant modifiedAt = std::exchange(project.modifiedAt, snapshot.project.modifiedAt);
    const bool same = snapshot.project == project;
    project.cursorEvents = std::move(events);
    project.modifiedAt = modifiedAt;
    return same;
}

}  // namespace

bool TimelineEditor::recordSnapshot(model::TimelineProject& project) {
    // Called as the project changes: whatever is recorded, it now differs from what was saved.
    hasUnsavedChanges_.set(true);
    const bool joined = undoGroupDepth_ > 0 && undoGroupRecorded_;
    if (joined || (!undoStack_.empty() && sameContent(undoStack_.back(), project))) {
        redoStack_.clear();
        canUndo_.set(!undoStack_.empty());
        canRedo_.set(false);
        return false;
    }
    undoGroupRecorded_ = undoGroupDepth_ > 0;
    undoStack_.push_back(snapshots_.make(project));
    if (undoStack_.size() > kMaxUndoLevels)
        undoStack_.erase(undoStack_.begin(), undoStack_.end() - static_cast<std::ptrdiff_t>(kMaxUndoLevels));
    redoStack_.clear();
    canUndo_.set(true);
    canRedo_.set(false);
    return true;
}

void TimelineEditor::pushUndoSnapshot(model::TimelineProject snapshot) {
    // An offer still open holds the same project: nothing has changed since it was made.
    if (!offeredStep_)
        offeredStep_ = std::move(snapshot);
    if (std::exchange(offerLapseQueued_, true))
        return;
    onMainLater([this] {
        offerLapseQueued_ = false;
        if (!gestureOpen())
            offeredStep_.reset();
    });
}

void TimelineEditor::recordUndoStep() {
    pushUndoSnapshot(project_.value());
}

bool TimelineEditor::gestureOpen() const {
    return undoGroupDepth_ > 0 || !activeEffectSegmentLiveEdits_.empty() || !activePiPSegmentLiveEdits_.empty() ||
           !activeCaptionSegmentLiveEdits_.empty();
}

void TimelineEditor::publishProject(model::TimelineProject changed) {
    if (changed == project_.value())
        return;
    if (offeredStep_ && !sameContent(*offeredStep_, changed)) {
        if (recordSnapshot(*offeredStep_))
            changed.modifiedAt = Instant::now();
        offeredStep_.reset();
    }
    ++projectChangeCount_;
    project_.set(std::move(changed));
}

void TimelineEditor::editProject(const std::function<void(model::TimelineProject&)>& change) {
    assert(!batch_);
    model::TimelineProject changed = project_.value();
    change(changed);
    if (changed == project_.value())
        return;  // nothing to take back
    recordUndoStep();
    publishProject(std::move(changed));
}

void TimelineEditor::closeLiveEdits(std::string_view status) {
    activeEffectSegmentLiveEdits_.clear();
    activePiPSegmentLiveEdits_.clear();
    activeCaptionSegmentLiveEdits_.clear();
    perfSpans_.endDragPerfSpans(status);
}

void TimelineEditor::restoreFrom(std::vector<ProjectSnapshot>& from, std::vector<ProjectSnapshot>& to,
                                 std::string_view status) {
    offeredStep_.reset();  // an edit's offer is no step of the history it moves along
    if (from.empty())
        return;
    model::TimelineProject current = project_.value();
    while (!from.empty() && sameContent(from.back(), current))
        from.pop_back();
    if (from.empty()) {
        canUndo_.set(!undoStack_.empty());
        canRedo_.set(!redoStack_.empty());
        return;
    }
    model::TimelineProject restored = from.back().restored();
    from.pop_back();
    closeLiveEdits(status);
    undoGroupRecorded_ = false;              // a gesture still open records its next change anew
    to.push_back(snapshots_.make(current));  // redo adds to the history beyond its limit
    ++projectChangeCount_;
    project_.set(std::move(restored));
    canUndo_.set(!undoStack_.empty());
    canRedo_.set(!redoStack_.empty());
    scheduleRebuildsSince(current);
}

void TimelineEditor::scheduleRebuildsSince(const model::TimelineProject& before) {
    const model::TimelineProject& now = project_.value();
    // A structural build makes everything anew; otherwise the picture and the sound are swapped apart.
    if (projectFingerprint(before) != projectFingerprint(now))
        return scheduleRebuildLater(PreviewRebuildReason::structural);
    if (visualSignature(before) != visualSignature(now))
        scheduleRebuildLater(PreviewRebuildReason::visualStyle);
    if (audioSignature(before) != audioSignature(now))
        scheduleRebuildLater(PreviewRebuildReason::audioMix);
}

void TimelineEditor::replaceWithStoredProject(model::TimelineProject stored) {
    assert(!batch_);
    offeredStep_.reset();
    model::TimelineProject current = project_.value();
    if (current == stored)
        return;
    closeLiveEdits("reload");
    recordSnapshot(current);
    ++projectChangeCount_;
    project_.set(stored);
    projectStore_.skipAutoSaveOf(stored);
    hasUnsavedChanges_.set(false);
    scheduleRebuildsSince(current);
}

void TimelineEditor::undo() {
    restoreFrom(undoStack_, redoStack_, "undo");
}

void TimelineEditor::redo() {
    restoreFrom(redoStack_, undoStack_, "redo");
}

void TimelineEditor::beginUndoGroup() {
    if (undoGroupDepth_++ == 0)
        undoGroupRecorded_ = false;
}

void TimelineEditor::endUndoGroup() {
    if (undoGroupDepth_ > 0 && --undoGroupDepth_ == 0)
        undoGroupRecorded_ = false;
    dropOfferAfterGesture();
}

void TimelineEditor::dropOfferAfterGesture() {
    if (!gestureOpen())
        offeredStep_.reset();
}

void TimelineEditor::beginLiveEdit(std::set<Uuid>& liveEdits, Uuid segmentId, const char* context) {
    if (liveEdits.contains(segmentId))
        return;
    liveEdits.insert(segmentId);
    perfSpans_.beginDragPerfSpan(segmentId, context);
    recordUndoStep();
}

void TimelineEditor::endLiveEdit(std::set<Uuid>& liveEdits, Uuid segmentId, const char* context) {
    liveEdits.erase(segmentId);
    perfSpans_.endDragPerfSpan(segmentId, context);
    dropOfferAfterGesture();
}

void TimelineEditor::beginEffectLiveEdit(Uuid segmentId) {
    if (effectSegmentIndex(segmentId))
        beginLiveEdit(activeEffectSegmentLiveEdits_, segmentId, "effect");
}

void TimelineEditor::endEffectLiveEdit(Uuid segmentId, PreviewRebuildReason reason) {
    if (!activeEffectSegmentLiveEdits_.contains(segmentId))
        return;
    endLiveEdit(activeEffectSegmentLiveEdits_, segmentId, "effect");
    scheduleRebuildLater(reason);
}

void TimelineEditor::beginCaptionLiveEdit(Uuid segmentId) {
    if (captionSegmentIndex(segmentId))
        beginLiveEdit(activeCaptionSegmentLiveEdits_, segmentId, "caption");
}

void TimelineEditor::endCaptionLiveEdit(Uuid segmentId) {
    endLiveEdit(activeCaptionSegmentLiveEdits_, segmentId, "caption");
}

}  // namespace glimra::editor
