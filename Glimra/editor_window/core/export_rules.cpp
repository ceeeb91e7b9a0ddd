/*
 * Works out what the save panel proposes and which destinations are refused. Both suggestions turn
 * the title into a file name the same way and add the extension of the export format, with only
 * the destination passing through model::freeFileName. The functions keep no state. The directory
 * queries use the error_code overloads, so a failed query counts as "not a folder" instead of
 * throwing.
 */
#include "Glimra/editor_window/core/export_rules.h"

#include <system_error>
#include <vector>

#include "Glimra/model/project_media_files.h"

namespace glimra::editor_window {
namespace {

std::string exportExtension(model::ExportFormat format) {
    return format == model::ExportFormat::mp4 ? ".mp4" : ".mov";
}

}  // namespace

bool hasExportableVideoTrack(const model::TimelineProject& project) {
    for (const model::TimelineTrack& track : project.tracks) {
        // An empty primary track does not end the search, so a later primary track with a clip
        // still counts.
        if (track.type == model::TrackType::primary && !track.clips.empty())
            return true;
    }
    return false;
}

std::string suggestedExportFileName(const std::string& projectName, model::ExportFormat format) {
    return model::fileNameFromTitle(projectName) + exportExtension(format);
}

std::filesystem::path suggestedExportDestination(const model::TimelineProject& project,
                                                 const std::filesystem::path& folder) {
    return folder / model::freeFileName(project, folder, model::fileNameFromTitle(project.name),
                                        exportExtension(project.exportFormat));
}

std::filesystem::path exportFolderOf(const model::TimelineProject& project, const std::filesystem::path& fallback) {
    const std::vector<std::filesystem::path> media = model::projectMediaFiles(project);
    std::error_code error;
    // Only the first media file is consulted: when its folder is gone, the fallback is used even
    // if later files have folders that exist.
    if (!media.empty() && std::filesystem::is_directory(media.front().parent_path(), error))
        return media.front().parent_path();
    return fallback;
}

std::optional<std::string> exportDestinationError(const std::filesystem::path& destination,
                                                  const model::TimelineProject& project) {
    std::error_code error;
    if (std::filesystem::is_directory(destination, error))
        return "\"" + destination.filename().string() +
               "\" is a folder. Choose a file name to export to; the folder was left as it is.";
    if (const auto media = model::mediaFileAt(project, destination))
        return model::destinationIsMediaMessage(destination, *media);
    return std::nullopt;
}

}  // namespace glimra::editor_window
