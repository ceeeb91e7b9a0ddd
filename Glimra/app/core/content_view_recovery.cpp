// Edits that a quit without asking could not save: kept as a copy in the recovery folder, told of
// at the next start and opened in the editor on request.

#include <utility>

#include "Glimra/app/core/content_view.h"
#include "platform/foundation/log.h"

namespace glimra::app {

void ContentView::keepRecoveryCopy(const model::TimelineProject& project) {
    const model::RecoveredProjects recovery(deps_.recoveryFolder);
    const Result<std::filesystem::path> kept = recovery.keep(project, deps_.now());
    if (!kept) {
        logMessage(LogCategory::error, "The project's latest changes could not be kept in " +
                                           logSafe(recovery.folder().string()) +
                                           " either; they are lost: " + logSafe(kept.error().message));
        return;
    }
    logMessage(LogCategory::save, "The project's latest changes are kept in " + logSafe(kept->string()) +
                                      ": Glimra offers them at its next start");
}

void ContentView::offerNextRecoveredProject() {
    if (recoveredToTell_.empty()) {
        recoveredProject.set(std::nullopt);
        return;
    }
    std::filesystem::path next = std::move(recoveredToTell_.front());
    recoveredToTell_.erase(recoveredToTell_.begin());
    recoveredProject.set(std::move(next));
}

void ContentView::promptForNewProject() {
    // A recovered copy is told first, and the prompt waits for the answer: shown together, one of
    // them would hide the other. Once a copy opens, the editor has a project and no prompt is needed.
    if (recoveredProject.value()) {
        newProjectPromptWaits_ = true;
        return;
    }
    newProjectName.set("");
    showingNewProjectPrompt.set(true);
}

void ContentView::answerRecoveredProject(bool open) {
    const std::optional<std::filesystem::path> copy = recoveredProject.value();
    if (!copy || unattended_)
        return;
    if (Status told = model::RecoveredProjects(deps_.recoveryFolder).markTold(*copy); !told)
        logMessage(LogCategory::warning, "The recovered copy will be offered again: " + logSafe(told.error().message));
    offerNextRecoveredProject();
    if (!open) {
        if (!recoveredProject.value() && std::exchange(newProjectPromptWaits_, false))
            promptForNewProject();
        return;
    }
    newProjectPromptWaits_ = false;
    logMessage(LogCategory::opened, "Opening the recovered copy " + logSafe(copy->string()));
    deps_.projectManager.loadProjectFile(*copy, guarded([this, file = *copy](Result<model::TimelineProject> project) {
        if (!project) {
            deps_.recorder.errorMessage().set("\u201C" + file.string() + "\u201D could not be opened. " +
                                              project.error().message);
            return;
        }
        // The copy holds the project's latest edits: once it shows, they go into the store as
        // the project, where a failure is told as for any save.
        presentSavedProjectEditor(makeEditor(std::move(project).value()), [](Result<EditorPtr> shown) {
            if (shown)
                (*shown)->saveProject();
        });
    }));
}

}  // namespace glimra::app
