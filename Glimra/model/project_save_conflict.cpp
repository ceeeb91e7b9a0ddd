// The members of ProjectManager for a project file that changed elsewhere since the store last read
// or wrote it.
#include <cassert>
#include <string>
#include <utility>

#include "Glimra/model/project_manager.h"
#include "platform/foundation/log.h"

namespace glimra::model {

namespace fs = std::filesystem;

// The new id gives the copy a project file and a recent row of its own. The project is taken by
// value, so the caller's keeps its id and name.
TimelineProject copyAsProjectOfItsOwn(TimelineProject project) {
    project.id = Uuid::random();
    project.name += " (Copy)";
    return project;
}

// The store holds one conflict at a time, so a conflict of another project gives nothing here.
std::optional<ProjectSaveConflict> ProjectManager::saveConflictOf(const Uuid& id) const {
    const auto& conflict = saveConflict_.value();
    if (conflict && conflict->projectId == id)
        return conflict;
    return std::nullopt;
}

void ProjectManager::settleSaveConflict(const Uuid& id) {
    assert(dispatcher_.isMainThread());
    // The id is checked first, so that settling one project does not dismiss the question about
    // another.
    if (saveConflictOf(id))
        saveConflict_.set(std::nullopt);
}

void ProjectManager::acceptProjectFileAsSeen(const Uuid& id) {
    assert(dispatcher_.isMainThread());
    // The work takes the file access and the path with it, not the manager. A failure is logged
    // and not reported to the caller.
    runFileWork([io = fileIO_, file = projectFile(id)] {
        if (Status seen = io->rememberAsSeen(file); !seen)
            logMessage(LogCategory::warning,
                       "The project file cannot be looked at before it is replaced: " + logSafe(seen.error().message));
    });
}

// Ends a save that was refused, either by keeping the changes as a separate project or by
// publishing the conflict. Both ways clear isSaving_.
Status ProjectManager::refuseSave(const ProjectMetadata& row, const Error& refusal, SaveOrigin origin,
                                  const std::shared_ptr<const TimelineProject>& given) {
    const fs::path file = folders_.projectFile(row.id);
    logMessage(LogCategory::warning, "Project not saved over its file: " + logSafe(refusal.message));
    // No conflict is published here. The status is that of the copy, so success means the changes
    // are kept under another id while the project's own file stays untouched.
    if (origin == SaveOrigin::leaving && given) {
        const Status kept = keepAsProjectOfItsOwn(*given, file);
        isSaving_.set(false);
        return kept;
    }
    // The same refusal again from the timer keeps its number, so that the window does not ask twice.
    const std::optional<ProjectSaveConflict> told = saveConflictOf(row.id);
    // If the conflict was told as number 4, another autosave refusal leaves it at 4, while a save
    // of another origin makes it 5. A conflict not yet told for this project takes a new number
    // from the timer too.
    if (!told || origin != SaveOrigin::autosave)
        ++conflictsTold_;
    saveConflict_.set(ProjectSaveConflict{row.id, row.name, file, conflictsTold_});
    isSaving_.set(false);
    return refusal;
}

Status ProjectManager::keepAsProjectOfItsOwn(const TimelineProject& project, const fs::path& changedFile) {
    TimelineProject copy = copyAsProjectOfItsOwn(project);
    copy.modifiedAt = now_();
    const fs::path file = projectFile(copy.id);
    const Result<ProjectFileIO::WriteOutcome> outcome = fileIO_->write(copy, file, fileIO_->takeTicket());
    if (!outcome) {
        logMessage(LogCategory::error, "The project's latest changes could not be kept beside its file either: " +
                                           logSafe(outcome.error().message));
        return outcome.error();
    }
    // The row is added after the write has succeeded, so that a failed copy leaves no row without
    // a file.
    putRecentRow(ProjectMetadata::of(copy));
    logMessage(LogCategory::save, logSafe(changedFile.string()) +
                                      " changed elsewhere and stays as it is: the latest changes of " +
                                      logSafe(project.name) + " are kept as the project " + logSafe(copy.name) +
                                      " in " + logSafe(file.string()));
    return Status::success();
}

}  // namespace glimra::model
