#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Glimra/model/timeline_project.h"

// The media files a project reads, and the rules that keep a file the project writes (an export, a
// copy of the project) from landing on one of them.
//
// Thread: any. mediaFileAt and freeFileName look at the file system.
namespace glimra::model {

// A title made safe as a file name: "/" and control characters become "-"; an empty title, "." or
// ".." becomes "Untitled". Nothing is added.
std::string fileNameFromTitle(std::string_view title);

// Every file the project's clips read, picture and separate sound, in track and clip order, each
// path once.
std::vector<std::filesystem::path> projectMediaFiles(const TimelineProject& project);

// The media file of the project that `destination` is: the same file on disk (the same inode of the
// same device), reached by its own path, a symbolic link or a hard link. Nothing when `destination`
// does not exist or is none of them.
std::optional<std::filesystem::path> mediaFileAt(const TimelineProject& project,
                                                 const std::filesystem::path& destination);
// The same among files listed before (projectMediaFiles).
std::optional<std::filesystem::path> mediaFileAt(const std::vector<std::filesystem::path>& mediaFiles,
                                                 const std::filesystem::path& destination);

// The sentence that refuses such a destination.
std::string destinationIsMediaMessage(const std::filesystem::path& destination, const std::filesystem::path& mediaFile);

// `stem` + `extension` in `folder`, else `stem` + " 2", " 3", ... : the first that is not one of the
// project's media files.
std::string freeFileName(const TimelineProject& project, const std::filesystem::path& folder, const std::string& stem,
                         const std::string& extension);

}  // namespace glimra::model
