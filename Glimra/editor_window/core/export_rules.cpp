#include "Glimra/editor_window/core/export_rules.h"

#include <system_error>

namespace glimra::editor_window {

bool hasExportableVideoTrack(const model::TimelineProject& project) {
    for (const model::TimelineTrack& track : project.tracks) {
        if (track.type == model::TrackType::primary && !track.clips.empty())
            return true;
    }
    return false;
}

std::string suggestedExportFileName(const std::string& projectName, model::ExportFormat format) {
    std::string name;
    name.reserve(projectName.size());
    for (const char c : projectName) {
        const auto byte = static_cast<unsigned char>(c);
        name += (c == '/' || byte < 0x20 || byte == 0x7F) ? '-' : c;
    }
    if (name.empty() || name == "." || name == "..")
        name = "Untitled";
    return name + (format == model::ExportFormat::mp4 ? ".mp4" : ".mov");
}

std::optional<std::string> exportDestinationError(const std::filesystem::path& destination) {
    std::error_code error;
    if (std::filesystem::is_directory(destination, error))
        return "\"" + destination.filename().string() +
               "\" is a folder. Choose a file name to export to; the folder was left as it is.";
    return std::nullopt;
}

}  // namespace glimra::editor_window
