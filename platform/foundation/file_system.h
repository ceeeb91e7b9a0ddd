#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"

namespace glimra {

// Creates the folder and any missing parents. An existing folder is success; an existing file in the
// way, or a permission problem, is an error naming the path.
Status createDirectories(const std::filesystem::path& folder);

// The whole file as bytes.
Result<std::string> readFile(const std::filesystem::path& file);

// The whole file as bytes when the path names a regular file (a symbolic link is followed) of at most
// `maxBytes` bytes. Anything else there (a named pipe, a device, a socket, a folder) is refused at
// once without waiting on it, and so is a larger file, or one that grows past the limit while it is
// read; the error names the path and states the limit. A missing file keeps ENOENT as its code.
Result<std::string> readRegularFile(const std::filesystem::path& file, std::uintmax_t maxBytes);

// The bytes an unprivileged process may still write on the file system that holds `folder`, or that
// would hold it once made: a folder that does not exist yet is measured at its nearest existing parent.
Result<std::uintmax_t> availableSpace(const std::filesystem::path& folder);

// Replaces the file so that, whatever happens (crash, power loss, full disk), it holds either its old
// contents or the new ones, never a mixture: the bytes go to a temporary file in the same folder,
// which is flushed to disk and renamed over the target, and then the folder itself is flushed so the
// rename survives. An existing file's permissions are kept; a new one gets 0666 less the umask.
// A symbolic link at the destination is followed: the file it names is replaced and the link stays.
// The parent folder (of the file the link names, for a link) must exist.
Status writeFileAtomically(const std::filesystem::path& file, std::string_view contents);
// The same, asking `beforeReplacing` once the new bytes are on disk, just before the rename: its
// error leaves the file as it is, removes the temporary file and is returned. It runs on the calling
// thread, so nothing of this write comes between the look it takes and the rename.
Status writeFileAtomically(const std::filesystem::path& file, std::string_view contents,
                           const std::function<Status()>& beforeReplacing);

// Writes a file that must not exist yet, whole or not at all: the bytes go to a temporary file in
// the same folder, which is flushed to disk and then given the name only while nothing has it, and
// the folder is flushed so the new name survives. Whatever is at the name (a file, a folder, a
// symbolic link, also a dangling one) is left alone and the error's code is std::errc::file_exists.
// The new file gets 0666 less the umask; the folder must exist.
Status writeNewFileAtomically(const std::filesystem::path& file, std::string_view contents);

// Removes the regular file `name` directly inside `folder` without following any symbolic link: a
// folder that is a link, and a name that is a link, a folder or anything but a regular file, are
// left alone with an error. A name with a "/" or that is "", "." or ".." is refused. A missing
// folder or file is success: there is nothing to remove.
Status removeRegularFileIn(const std::filesystem::path& folder, std::string_view name);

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
