/*
 * Carries panel changes along one path: editProjectAsUser tries a change on a copy and hands the
 * result to writeProject, and addEffectSegment builds on it with the rebuild request and the
 * selection.
 */
#include "Glimra/inspectors/core/panel_edits.h"

#include "Glimra/model/effect_order.h"

namespace glimra::inspectors {

void writeProject(editor::TimelineEditor& editor, const std::function<void(model::TimelineProject&)>& change) {
    editor.changeProjectWithoutUndo(change);
}

void editProjectAsUser(editor::TimelineEditor& editor, const std::function<void(model::TimelineProject&)>& change) {
    model::TimelineProject changed = editor.currentProject();
    change(changed);
    if (changed == editor.currentProject())
        return;
    // The undo step is recorded while the editor still holds the old project. The copy was made
    // earlier, so it takes its date from the project as it stands at the write. It is then moved
    // from, so this change can run only once.
    editor.recordUndoStep();
    writeProject(editor, [&changed](model::TimelineProject& project) {
        changed.modifiedAt = project.modifiedAt;  // the step's date stamp
        project = std::move(changed);
    });
}

void requestVisualRebuild(editor::TimelineEditor& editor) {
    editor.scheduleRebuildLater(editor::PreviewRebuildReason::visualStyle);
}

void selectEffectSegment(editor::TimelineEditor& editor, Uuid id) {
    editor.selectedEffectSegmentId().set(id);
    editor.selectedClipId().set(std::nullopt);
    editor.selectedPiPSegmentId().set(std::nullopt);
    editor.selectedLayoutTransitionId().set(std::nullopt);
}

void addEffectSegment(editor::TimelineEditor& editor, const model::EffectSegment& segment) {
    editProjectAsUser(editor, [&](model::TimelineProject& project) {
        project.effectSegments.push_back(segment);
        model::sortInEffectOrder(project.effectSegments);
    });
    requestVisualRebuild(editor);
    selectEffectSegment(editor, segment.id);
}

}  // namespace glimra::inspectors
