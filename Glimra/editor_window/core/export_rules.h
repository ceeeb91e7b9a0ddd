#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Glimra/model/setting_enums.h"
#include "Glimra/model/timeline_project.h"

// The export sheet's checks before it asks for a destination and before it starts the export.
//
// Thread: any; exportDestinationError reads the file system.
namespace glimra::editor_window {

inline constexpr const char* kNoVideoTrackMessage = "No video track to export. Record or import a video first.";

// True when a primary track holds a clip; screen, secondary and other tracks do not count.
bool hasExportableVideoTrack(const model::TimelineProject& project);
// The file name the save panel suggests: the project's name made safe as a file name
// (model::fileNameFromTitle), then ".mp4" for MP4 and ".mov" for MOV and ProRes.
std::string suggestedExportFileName(const std::string& projectName, model::ExportFormat format);
// Where the save panel starts: the suggested name in `folder`, with " 2", " 3", ... added where the
// name would be one of the project's recordings.
std::filesystem::path suggestedExportDestination(const model::TimelineProject& project,
                                                 const std::filesystem::path& folder);
// The folder the save panel starts in: the folder of the project's first recording, else `fallback`.
std::filesystem::path exportFolderOf(const model::TimelineProject& project, const std::filesystem::path& fallback);
// A sentence when the destination cannot be exported to without losing what is there: a folder (or
// a link to one), or a file the project reads (the same file, through links too). Nothing for a new
// file or another existing regular file, which the export replaces only once the new file is
// complete.
std::optional<std::string> exportDestinationError(const std::filesystem::path& destination,
                                                  const model::TimelineProject& project);

}  // namespace glimra::editor_window
