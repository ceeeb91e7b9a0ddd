/*
 * Removes files one entry at a time, looking at what kind of entry a path names before unlinking
 * it. removeTakeFiles runs a list through removeFileAt and turns failures into warnings.
 */
#include "Glimra/capture/file_removal.h"

#include <cerrno>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/log.h"

namespace glimra::capture {

Result<FileRemoval> removeFileAt(const std::filesystem::path& path) {
    struct stat entry {};
    // lstat describes a link itself, where stat would follow it and judge the target. A dangling
    // link therefore counts as an entry and is unlinked.
    if (lstat(path.c_str(), &entry) != 0) {
        if (errno == ENOENT)
            return FileRemoval::nothingThere;
        return Error{"cannot look at " + path.string(), std::error_code(errno, std::generic_category())};
    }
    if (S_ISDIR(entry.st_mode)) {
        return Error{"a folder is in the way at " + path.string(), std::make_error_code(std::errc::is_a_directory)};
    }
    if (!S_ISREG(entry.st_mode) && !S_ISLNK(entry.st_mode)) {
        return Error{"not a regular file: " + path.string(), std::make_error_code(std::errc::invalid_argument)};
    }
    if (unlink(path.c_str()) != 0) {
        return Error{"cannot remove " + path.string(), std::error_code(errno, std::generic_category())};
    }
    return FileRemoval::removed;
}

int removeTakeFiles(const std::vector<std::filesystem::path>& paths) {
    std::set<std::filesystem::path> seen;
    int removed = 0;
    for (const auto& path : paths) {
        // "a/./b" and "a/x/../b" both become "a/b", so the second is skipped. Empty paths are
        // skipped too. A path with nothing there is neither counted nor logged.
        const std::filesystem::path normal = path.lexically_normal();
        if (normal.empty() || !seen.insert(normal).second)
            continue;
        const auto outcome = removeFileAt(normal);
        if (!outcome)
            logMessage(LogCategory::warning, "Could not remove " + logSafe(normal.filename().string()) + ": " +
                                                 logSafe(outcome.error().message));
        else if (*outcome == FileRemoval::removed)
            ++removed;
    }
    return removed;
}

}  // namespace glimra::capture
