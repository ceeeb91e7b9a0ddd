#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"

namespace glimra::remote_camera {

// The name a backup file is saved under: the last non-empty path component of the name the phone
// sent ("DCIM/take2.mov/" gives "take2.mov"), without the direction controls and line separators
// that would make it read as another name (see text::isLayoutControl; "a<U+202E>vom.exe" gives
// "avom.exe"). Nothing for a name that would not stay a plain file inside the backups folder:
// empty, ".", "..", NUL or other control characters, over 255 bytes.
std::optional<std::string> backupFileName(std::string_view sentName);

// Moves a received file into place, replacing a regular file of that name: a rename, or across
// file systems a copy to a temporary name in the destination folder renamed over it. A folder at
// the destination fails the save. The received file is gone only on success.
Status saveBackupFile(const std::filesystem::path& received, const std::filesystem::path& destination,
                      bool forceCopy = false);

}  // namespace glimra::remote_camera
