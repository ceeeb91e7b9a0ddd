#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/model/recovered_projects.h"
#include "Glimra/model/timeline_project.h"
#include "platform/foundation/instant.h"

// What the project store's writes leave behind as the program quits. A write is followed from its
// request until its outcome reaches the main thread, where the window tells a failure; once the
// main loop has ended nothing is told there, so the quit reports what is left itself: writes still
// running when it stopped waiting, and writes that failed with no one told.
namespace glimra::model {

// A project write whose outcome no one has heard.
struct UnreportedWrite {
    std::shared_ptr<const TimelineProject> project;
    std::filesystem::path file;
    // Why it failed; none while it is still being written.
    std::optional<std::string> failure;
};

// The store's writes not yet reported, by their ticket.
// Thread: any (internally locked).
class UnreportedWrites {
public:
    // A write was asked for (main thread, before it is queued).
    void begin(uint64_t ticket, std::shared_ptr<const TimelineProject> project, std::filesystem::path file);
    // The write ended where it ran: a success leaves nothing to report; a failure stays until its
    // outcome is reported.
    void finish(uint64_t ticket, std::optional<std::string> failure);
    // The outcome reached the main thread, which tells it.
    void reported(uint64_t ticket);
    // What is left, in the order the writes were asked for.
    std::vector<UnreportedWrite> left() const;
    // The writes still running, as a list of project names for the log ("“A”, “B”").
    std::string runningNames() const;

private:
    mutable std::mutex mutex_;
    std::map<uint64_t, UnreportedWrite> writes_;  // guarded by mutex_
};

// The store's file work as the program quits (ProjectManager::finishFileWork).
struct FileWorkAtQuit {
    // The file queue did all it was asked within the time given, and its thread has ended.
    bool ended = true;
    // Still being written, or failed with no one told.
    std::vector<UnreportedWrite> unwritten;
};

// Keeps `project` as a new copy in `recovery` for the next start to offer, and logs where; where no
// copy can be written either, logs that its changes are lost. False when they are lost.
bool keepRecoveredCopy(const RecoveredProjects& recovery, const TimelineProject& project, Instant now);

// Reports the quit's unwritten projects: each is named in the log with why (still being written,
// or the write's failure) and kept as a copy in `recovery` (keepRecoveredCopy). True when nothing
// was left unwritten: the program may end with success.
bool reportFileWorkAtQuit(const FileWorkAtQuit& work, const RecoveredProjects& recovery, Instant now);

}  // namespace glimra::model
