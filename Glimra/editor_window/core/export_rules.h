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
// The file name the save panel suggests: the project's name made safe as a file name ("/" and
// control characters become "-"; an empty name, "." or ".." becomes "Untitled"), then ".mp4" for
// MP4 and ".mov" for MOV and ProRes.
std::string suggestedExportFileName(const std::string& projectName, model::ExportFormat format);
// A sentence when the destination cannot be exported to without losing what is there: a folder,
// or a link to one. Nothing for a new file or an existing regular file, which the export replaces
// only once the new file is complete.
std::optional<std::string> exportDestinationError(const std::filesystem::path& destination);

}  // namespace glimra::editor_window
