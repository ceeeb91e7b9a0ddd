// The new session prompt, the projects sheet and the deletion of a saved project.

#include "Glimra/app/core/content_view.h"

namespace glimra::app {

// Keeps the state of the prompt, the sheet and the deletion questions in published values, while
// the settings and the project manager do the lasting work. Opening from the prompt or the sheet
// closes it first, then goes through openSavedEditorProject. Deletion passes the project from a
// first question to a final one, and only confirming the final one deletes.
std::vector<model::ProjectMetadata> ContentView::newSessionRecentProjects() const {
    return app::newSessionRecentProjects(deps_.projectManager.recentProjects().value());
}

int ContentView::newSessionSheetHeight() const {
    return app::newSessionSheetHeight(!deps_.projectManager.recentProjects().value().empty());
}

// An empty name creates nothing, but the prompt closes either way.
void ContentView::createProjectFromPrompt() {
    if (!newProjectName.value().empty()) {
        deps_.settings.createProject(newProjectName.value());
        newProjectName.set("");
    }
    showingNewProjectPrompt.set(false);
}

void ContentView::openRecentProjectFromPrompt(const model::ProjectMetadata& project) {
    showingNewProjectPrompt.set(false);
    openSavedEditorProject(project.id);
}

void ContentView::openSavedEditorProject(const Uuid& id) {
    loadSavedEditor(id, guarded([this](EditorPtr editor) {
                        // A null editor needs no message here: loadSavedEditor has already
                        // published the failure.
                        if (editor)
                            showLoadedEditor(editor);
                    }));
}

void ContentView::answerProjectOpenFailure(bool removeRow) {
    // Copied before the question is cleared, because the id is still needed to remove the row.
    const std::optional<ProjectOpenFailure> failure = projectOpenFailure.value();
    projectOpenFailure.set(std::nullopt);
    if (failure && removeRow)
        deps_.projectManager.forgetRecentProject(failure->project.id);
}

void ContentView::createProjectFromSheet() {
    if (newProjectName.value().empty())
        return;
    deps_.settings.createProject(newProjectName.value());
    newProjectName.set("");
}

void ContentView::clearCurrentProject() {
    deps_.settings.setCurrentProject(std::nullopt);
    showingProjectSheet.set(false);
}

void ContentView::openSavedProject(const model::ProjectMetadata& project) {
    showingProjectSheet.set(false);
    openSavedEditorProject(project.id);
}

void ContentView::requestProjectDeletion(const model::ProjectMetadata& project) {
    pendingProjectDeletion.set(project);
    // A new request starts again at the first question, even if an earlier one had reached the
    // final one.
    pendingProjectDeletionFinalConfirm.set(std::nullopt);
}

void ContentView::continueProjectDeletion() {
    const std::optional<model::ProjectMetadata> pending = pendingProjectDeletion.value();
    // With nothing pending this sets nothing, and confirming then does nothing.
    pendingProjectDeletionFinalConfirm.set(pending);
    pendingProjectDeletion.set(std::nullopt);
}

void ContentView::confirmProjectDeletion() {
    const std::optional<model::ProjectMetadata> pending = pendingProjectDeletionFinalConfirm.value();
    if (!pending)
        return;
    // The store logs a failure; the row then stays.
    (void)deps_.projectManager.deleteProject(pending->id);
    pendingProjectDeletionFinalConfirm.set(std::nullopt);
    pendingProjectDeletion.set(std::nullopt);
}

}  // namespace glimra::app
