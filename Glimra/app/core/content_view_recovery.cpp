// Edits that a quit without asking could not save: kept as a copy in the recovery folder, told of
// at the next start and opened in the editor on request.

#include <utility>

#include "Glimra/app/core/content_view.h"
#include "Glimra/model/file_work_at_quit.h"
#include "platform/foundation/log.h"

namespace glimra::app {

void ContentView::keepRecoveryCopy(const model::TimelineProject& project) {
    if (!model::keepRecoveredCopy(model::RecoveredProjects(deps_.recoveryFolder), project, deps_.now()))
        lostEdits_ = true;
}

void ContentView::keepNewerStoredProject(model::TimelineProject& recovered, const std::filesystem::path& copy) {
    if (!deps_.projectManager.projectWrittenSince(recovered.id, copy)) {
        // The stored file is older than the copy, which carries its edits on: the copy replaces it.
        deps_.projectManager.acceptProjectFileAsSeen(recovered.id);
        return;
    }
    // The project was saved again after the copy was kept (edited once more, or by another Glimra):
    // saved over, those newer edits would be lost. The copy opens as a project of its own beside it.
    const std::string stored = recovered.name;
    recovered.id = Uuid::random();
    recovered.name = stored + " (Recovered)";
    logMessage(LogCategory::info, "The project " + logSafe(stored) +
                                      " changed after the recovered copy was kept: the copy opens as a project of "
                                      "its own, " +
                                      logSafe(recovered.name));
    showNotice("Opened as \u201C" + recovered.name + "\u201D",
               "\u201C" + stored + "\u201D was saved after these changes were kept, and stays as it is.",
               GlimraNoticeStyle::warning);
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
        model::TimelineProject recovered = std::move(project).value();
        keepNewerStoredProject(recovered, file);
        presentSavedProjectEditor(makeEditor(std::move(recovered)), [](Result<EditorPtr> shown) {
            if (shown)
                (*shown)->saveProject();
        });
    }));
}

}  // namespace glimra::app
