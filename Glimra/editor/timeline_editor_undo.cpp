// The editor's history: whole-project snapshots on two stacks.
//
// Before its first change an editing operation offers the unchanged project with its structural
// fingerprint. The offer is recorded unless the fingerprint equals the one recorded last, so edits
// that leave duration, tracks and clips alone (effects, layout, look) join the step before them:
// one undo takes back the whole group. Undo and redo forget that fingerprint, so the first edit
// after them is always recorded and the restored state stays in the history. Like any edit they
// ask the preview for the rebuilds of what they changed.
#include <cassert>
#include <utility>

#include "Glimra/editor/preview_fingerprints.h"
#include "Glimra/editor/timeline_editor.h"

namespace glimra::editor {

bool TimelineEditor::recordSnapshot(model::TimelineProject& project, int64_t fingerprint) {
    if (lastUndoFingerprint_ == fingerprint) {
        redoStack_.clear();
        canUndo_.set(!undoStack_.empty());
        canRedo_.set(false);
        return false;
    }
    undoStack_.push_back(snapshots_.make(project));
    lastUndoFingerprint_ = fingerprint;
    if (undoStack_.size() > kMaxUndoLevels)
        undoStack_.erase(undoStack_.begin(), undoStack_.end() - static_cast<std::ptrdiff_t>(kMaxUndoLevels));
    redoStack_.clear();
    canUndo_.set(true);
    canRedo_.set(false);
    hasUnsavedChanges_.set(true);
    return true;
}

void TimelineEditor::pushUndoSnapshot(model::TimelineProject snapshot, int64_t fingerprint) {
    if (recordSnapshot(snapshot, fingerprint))
        changeProject([](model::TimelineProject& project) { project.modifiedAt = Instant::now(); });
}

void TimelineEditor::recordUndoStep() {
    pushUndoSnapshot(project_.value(), projectFingerprint(project_.value()));
}

void TimelineEditor::editProject(const std::function<void(model::TimelineProject&)>& change) {
    assert(!batch_);
    model::TimelineProject changed = project_.value();
    if (recordSnapshot(changed, projectFingerprint(changed)))
        changed.modifiedAt = Instant::now();
    change(changed);
    ++projectChangeCount_;
    project_.set(std::move(changed));
}

void TimelineEditor::closeLiveEdits(std::string_view status) {
    activeEffectSegmentLiveEdits_.clear();
    activePiPSegmentLiveEdits_.clear();
    activeCaptionSegmentLiveEdits_.clear();
    perfSpans_.endDragPerfSpans(status);
}

void TimelineEditor::restoreFrom(std::vector<ProjectSnapshot>& from, std::vector<ProjectSnapshot>& to,
                                 std::string_view status) {
    if (from.empty())
        return;
    model::TimelineProject restored = from.back().restored();
    from.pop_back();
    closeLiveEdits(status);
    model::TimelineProject current = project_.value();
    to.push_back(snapshots_.make(current));  // redo adds to the history beyond its limit
    ++projectChangeCount_;
    project_.set(std::move(restored));
    lastUndoFingerprint_.reset();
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

void TimelineEditor::undo() {
    restoreFrom(undoStack_, redoStack_, "undo");
}

void TimelineEditor::redo() {
    restoreFrom(redoStack_, undoStack_, "redo");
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
