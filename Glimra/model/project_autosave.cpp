// The autosave members of ProjectManager.
#include <string>
#include <utility>

#include "Glimra/model/project_manager.h"
#include "platform/foundation/log.h"

namespace glimra::model {

void ProjectManager::enableAutoSave(dispatch::Published<TimelineProject>& project) {
    autoSaveTimer_.cancel();
    cancellables_.reset();
    // What the previous editor left is saved first, also a change still inside its quiet time.
    pendingSave_ = takeLatestEditorValue();
    flushPendingSave();

    cancellables_ = project.subscribe([this](const TimelineProject& value) { keepLatestEditorValue(value); });
    autoSaveTimer_ =
        dispatcher_.scheduleRepeating(kAutoSaveInterval, dispatcher_.mainQueue(), [this] { flushPendingSave(); });
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kAutoSaveInterval).count();
    logMessage(LogCategory::sync, "Auto-save enabled (every " + std::to_string(seconds) + "s)");
}

void ProjectManager::keepLatestEditorValue(const TimelineProject& project) {
    unsettled_ = project;
    quietTimer_ = dispatcher_.scheduleOnce(kAutoSaveQuietTime, dispatcher_.mainQueue(), [this] {
        pendingSave_ = std::move(unsettled_);
        unsettled_.reset();
    });
}

std::optional<TimelineProject> ProjectManager::takeLatestEditorValue() {
    quietTimer_.cancel();
    std::optional<TimelineProject> latest = std::move(unsettled_);
    unsettled_.reset();
    if (!latest)
        latest = std::move(pendingSave_);
    pendingSave_.reset();
    return latest;
}

void ProjectManager::flushPendingSave() {
    if (!pendingSave_)
        return;
    TimelineProject project = std::move(*pendingSave_);
    pendingSave_.reset();
    saveProject(std::move(project));
}

Status ProjectManager::stopAutoSave() {
    autoSaveTimer_.cancel();
    cancellables_.reset();
    std::optional<TimelineProject> latest = takeLatestEditorValue();
    if (!latest)
        return Status::success();

    // Written here rather than on the file queue, so that it is on disk when this returns; a save
    // still queued for the same file finds itself overtaken and leaves the newer file alone.
    isSaving_.set(true);
    latest->modifiedAt = now_();
    const ProjectMetadata row = ProjectMetadata::of(*latest);
    const std::filesystem::path file = projectFile(latest->id);
    return finishSave(row, fileIO_->write(*latest, file, fileIO_->takeTicket()));
}

}  // namespace glimra::model
