#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "Glimra/model/timeline_project.h"
#include "platform/foundation/folder_locations.h"
#include "platform/foundation/instant.h"
#include "platform/foundation/result.h"

namespace glimra::model {

// Copies of projects that the store could not write as the program was made to end with no one to
// answer (a stop signal), kept as project files in a folder of the user's data folder, and which of
// them the user has been told of at a later start. A copy is never written over another file, and
// nothing here removes one: the user decides what becomes of them.
//
// The folder also holds "told.json", the names of the copies already told (a JSON array of
// strings); a copy whose name it lacks is told again, so a lost list repeats a notice and never
// loses a copy.
// Thread: any; the file work runs in the call and is small (one project file, one short list).
class RecoveredProjects {
public:
    // At most this many copies are listed for telling, however many the folder holds.
    static constexpr size_t kMaxListed = 100;

    explicit RecoveredProjects(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // "<data folder>/glimra/Recovered Projects".
    static std::filesystem::path folderIn(const FolderLocations& locations);

    const std::filesystem::path& folder() const { return folder_; }

    // Writes `project` as a new project file "<name> <local date> <local time>.glimra" in the folder
    // (the name as a file name, never beginning with a dot)
    // (made when missing), with " 2", " 3", ... added while a name is taken, each file written whole
    // or not at all. The path of the copy, or why none could be written (the folder cannot be made or
    // written, or every name tried is taken).
    Result<std::filesystem::path> keep(const TimelineProject& project, Instant now) const;

    // The copies the user has not been told of yet: the folder's regular ".glimra" files that
    // "told.json" does not name, the oldest written first, at most kMaxListed. None when the folder is
    // missing or unreadable.
    std::vector<std::filesystem::path> untold() const;

    // Adds the copy's name to "told.json", keeping only names of copies still there; the list is
    // replaced atomically. The write's failure is returned.
    Status markTold(const std::filesystem::path& copy) const;

private:
    std::vector<std::string> toldNames() const;

    std::filesystem::path folder_;
};

}  // namespace glimra::model
