// The autosave members of ProjectManager.
#include <cassert>
#include <string>
#include <utility>

#include "Glimra/model/project_manager.h"
#include "platform/foundation/log.h"

namespace glimra::model {

void ProjectManager::enableAutoSave(dispatch::Published<TimelineProject>& project) {
    assert(dispatcher_.isMainThread());
    autoSaveTimer_.cancel();
    cancellables_.reset();
    // What the previous editor left is saved first, also a change still inside its quiet time.
    pendingSave_ = takeLatestEditorValue();
    flushPendingSave();

    // Each change keeps the editor's own snapshot of the latest value, not a copy of it; the
    // project calls no one once it has gone. The value the editor starts with is what it opened, not
    // a change: a project opened and left as it was is not written again.
    cancellables_ = project.subscribe([this, &project, opened = true](const TimelineProject&) mutable {
        if (!std::exchange(opened, false))
            keepLatestEditorValue(project.snapshot());
    });
    autoSaveTimer_ =
        dispatcher_.scheduleRepeating(kAutoSaveInterval, dispatcher_.mainQueue(), [this] { flushPendingSave(); });
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kAutoSaveInterval).count();
    logMessage(LogCategory::sync, "Auto-save enabled (every " + std::to_string(seconds) + "s)");
}

void ProjectManager::keepLatestEditorValue(std::shared_ptr<const TimelineProject> project) {
    unsettled_ = std::move(project);
    quietTimer_ = dispatcher_.scheduleOnce(kAutoSaveQuietTime, dispatcher_.mainQueue(), [this] {
        if (unsettled_)
            pendingSave_ = *unsettled_;
        unsettled_.reset();
    });
}

bool ProjectManager::hasUnwrittenChangesOf(const Uuid& id) const {
    return (pendingSave_ && pendingSave_->id == id) || (unsettled_ && unsettled_->id == id);
}

std::optional<TimelineProject> ProjectManager::takeLatestEditorValue() {
    quietTimer_.cancel();
    std::optional<TimelineProject> latest;
    if (unsettled_)
        latest = *unsettled_;
    unsettled_.reset();
    if (!latest)
        latest = std::move(pendingSave_);
    pendingSave_.reset();
    return latest;
}

void ProjectManager::flushPendingSave() {
    assert(dispatcher_.isMainThread());
    if (!pendingSave_)
        return;
    TimelineProject project = std::move(*pendingSave_);
    pendingSave_.reset();
    saveProject(std::move(project), {}, SaveOrigin::autosave);
}

Status ProjectManager::stopAutoSave() {
    assert(dispatcher_.isMainThread());
    autoSaveTimer_.cancel();
    cancellables_.reset();
    std::optional<TimelineProject> latest = takeLatestEditorValue();
    if (!latest)
        return Status::success();

    // Written here rather than on the file queue, so that it is on disk when this returns; a save
    // still queued for the same file finds itself overtaken and leaves the newer file alone.
    isSaving_.set(true);
    const auto given = std::make_shared<const TimelineProject>(*latest);
    latest->modifiedAt = now_();
    const ProjectMetadata row = ProjectMetadata::of(*latest);
    const std::filesystem::path file = projectFile(latest->id);
    const uint64_t ticket = fileIO_->takeTicket();
    unreported_->begin(ticket, std::make_shared<const TimelineProject>(*latest), file);
    const Result<ProjectFileIO::WriteOutcome> outcome = fileIO_->write(*latest, file, ticket);
    // No window asks any more: a file changed elsewhere stays, and this value is kept beside it.
    if (!outcome && isChangedElsewhere(outcome.error())) {
        const Status kept = refuseSave(row, outcome.error(), SaveOrigin::leaving, given);
        // Kept beside the file, nothing is lost; where that failed too, the quit reports it.
        unreported_->finish(ticket, kept ? std::nullopt : std::optional(kept.error().message));
        return kept;
    }
    // With the window gone, a failure here is the quit's to report (finishFileWork).
    unreported_->finish(ticket, outcome ? std::nullopt : std::optional(outcome.error().message));
    return finishSave(row, outcome, SaveOrigin::autosave);
}

void ProjectManager::skipAutoSaveOf(const TimelineProject& project) {
    assert(dispatcher_.isMainThread());
    if (pendingSave_ && *pendingSave_ == project)
        pendingSave_.reset();
    if (unsettled_ && *unsettled_ == project) {
        unsettled_.reset();
        quietTimer_.cancel();
    }
}

}  // namespace glimra::model
