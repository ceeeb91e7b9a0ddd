#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"

namespace glimra {

// Creates the folder and any missing parents. An existing folder is success; an existing file in the
// way, or a permission problem, is an error naming the path.
Status createDirectories(const std::filesystem::path& folder);

// The whole file as bytes.
Result<std::string> readFile(const std::filesystem::path& file);

// Replaces the file so that, whatever happens (crash, power loss, full disk), it holds either its old
// contents or the new ones, never a mixture: the bytes go to a temporary file in the same folder,
// which is flushed to disk and renamed over the target, and then the folder itself is flushed so the
// rename survives. An existing file's permissions are kept; a new one gets 0666 less the umask.
// A symbolic link at the destination is followed: the file it names is replaced and the link stays.
// The parent folder (of the file the link names, for a link) must exist.
Status writeFileAtomically(const std::filesystem::path& file, std::string_view contents);

// Renames a file that could not be understood to "<name>.corrupt-<UTC time>" in its folder ("-1",
// "-2", ... appended while that name is taken), so that a later write in its place loses nothing.
// Returns the new path, or an empty path when the file no longer exists.
Result<std::filesystem::path> setFileAside(const std::filesystem::path& file);

namespace detail {

// The steps of writeFileAtomically, for tests that simulate a crash partway through.
enum class AtomicWriteStep { createdTemporary, wrotePartially, wroteAndSynced, renamed };

// Performs writeFileAtomically up to and including `stopAfter`, then returns without cleaning up, as
// if the process had died there. Returns the temporary file's path.
Result<std::filesystem::path> writeFileAtomicallyUntil(const std::filesystem::path& file, std::string_view contents,
                                                       AtomicWriteStep stopAfter);

}  // namespace detail
}  // namespace glimra
