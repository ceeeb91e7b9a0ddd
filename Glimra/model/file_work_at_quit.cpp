/*
 * Follows project writes until their outcome is told, and at quit logs the leftovers and keeps
 * copies of them. A write enters the map under its ticket; finish() removes it on success or marks
 * it failed, and reported() removes it in either state. reportFileWorkAtQuit() takes the leftovers
 * as a list and passes each project to keepRecoveredCopy().
 */
#include "Glimra/model/file_work_at_quit.h"

#include <utility>

#include "platform/foundation/log.h"

namespace glimra::model {

void UnreportedWrites::begin(uint64_t ticket, std::shared_ptr<const TimelineProject> project,
                             std::filesystem::path file) {
    const std::lock_guard lock(mutex_);
    // The shared pointer keeps the project alive until its entry goes, so it can still be copied
    // at quit. Tickets must be unique: a repeated one would replace the earlier write.
    writes_[ticket] = UnreportedWrite{std::move(project), std::move(file), std::nullopt};
}

void UnreportedWrites::finish(uint64_t ticket, std::optional<std::string> failure) {
    const std::lock_guard lock(mutex_);
    const auto found = writes_.find(ticket);
    // Looked up with find(), since indexing would create an entry with no project for a ticket
    // already reported.
    if (found == writes_.end())
        return;
    if (!failure)
        writes_.erase(found);
    else
        found->second.failure = std::move(failure);
}

void UnreportedWrites::reported(uint64_t ticket) {
    const std::lock_guard lock(mutex_);
    writes_.erase(ticket);
}

std::vector<UnreportedWrite> UnreportedWrites::left() const {
    const std::lock_guard lock(mutex_);
    // Copied under the lock, so callers can walk the list without it. The map sorts by ticket,
    // which gives the order of the requests as long as tickets grow.
    std::vector<UnreportedWrite> left;
    for (const auto& [ticket, write] : writes_)
        left.push_back(write);
    return left;
}

std::string UnreportedWrites::runningNames() const {
    std::string names;
    // left() takes the lock itself; locking here as well would lock a non-recursive mutex twice.
    for (const UnreportedWrite& write : left())
        if (!write.failure)
            names += (names.empty() ? "\u201C" : ", \u201C") + logSafe(write.project->name) + "\u201D";
    return names;
}

bool keepRecoveredCopy(const RecoveredProjects& recovery, const TimelineProject& project, Instant now) {
    const Result<std::filesystem::path> kept = recovery.keep(project, now);
    if (!kept) {
        logMessage(LogCategory::error, "The project's latest changes could not be kept in " +
                                           logSafe(recovery.folder().string()) +
                                           " either; they are lost: " + logSafe(kept.error().message));
        return false;
    }
    logMessage(LogCategory::save, "The project's latest changes are kept in " + logSafe(kept->string()) +
                                      ": Glimra offers them at its next start");
    return true;
}

bool reportFileWorkAtQuit(const FileWorkAtQuit& work, const RecoveredProjects& recovery, Instant now) {
    if (!work.ended)
        logMessage(LogCategory::error, "Glimra quits with file work unfinished: it stopped waiting for it");
    for (const UnreportedWrite& write : work.unwritten) {
        const std::string name = "\u201C" + logSafe(write.project->name) + "\u201D";
        if (write.failure)
            logMessage(LogCategory::error,
                       "The project " + name + " could not be saved as Glimra quit: " + logSafe(*write.failure));
        else
            logMessage(LogCategory::error, "The project " + name + " was still being written to " +
                                               logSafe(write.file.string()) + " as Glimra quit");
        keepRecoveredCopy(recovery, *write.project, now);
    }
    // Unfinished file work alone makes this false, even with no project listed, and a copy kept
    // above does not make it true.
    return work.ended && work.unwritten.empty();
}

}  // namespace glimra::model
