#pragma once

#include <filesystem>
#include <vector>

#include "platform/foundation/result.h"

// Clearing the way for a file the recorder is about to write.
//
// Thread: any.
namespace glimra::capture {

enum class FileRemoval {
    removed,      // a file (or a link, never its target) was unlinked
    nothingThere  // no entry at the path
};

// Unlinks the one entry at `path` when it is a regular file or a symbolic link; a link is removed
// itself and never followed. Fails without touching anything when the path names a folder or any
// other kind of entry, and when the unlink fails (the error carries errno). Never removes a folder.
Result<FileRemoval> removeFileAt(const std::filesystem::path& path);

// Removes each file of a take with removeFileAt, once per file however often it is named ("." and
// ".." resolved by name). A failure is logged and the next file is tried. Returns how many went.
int removeTakeFiles(const std::vector<std::filesystem::path>& paths);

}  // namespace glimra::capture
