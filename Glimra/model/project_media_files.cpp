/*
 * Gathers the local file paths a project's clips read and checks export names and destinations
 * against them. projectMediaFiles builds the list anew on each call; freeFileName builds it once
 * and tests every candidate name against it through mediaFileAt. No state is kept and nothing is
 * created on disk, so an answer holds only for the moment of the call.
 */
#include "Glimra/model/project_media_files.h"

#include <algorithm>
#include <system_error>

namespace glimra::model {

namespace fs = std::filesystem;

std::string fileNameFromTitle(std::string_view title) {
    std::string name;
    name.reserve(title.size());
    for (const char c : title) {
        // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would
        // pass for control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        name += (c == '/' || byte < 0x20 || byte == 0x7F) ? '-' : c;
    }
    if (name.empty() || name == "." || name == "..")
        name = "Untitled";
    return name;
}

std::vector<fs::path> projectMediaFiles(const TimelineProject& project) {
    std::vector<fs::path> files;
    const auto add = [&files](const Url& url) {
        if (!url.isFileUrl())
            return;
        fs::path file = url.path();
        // Paths are compared as spelled, so two links to one file stay two entries.
        if (!file.empty() && std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(std::move(file));
    };
    for (const TimelineTrack& track : project.tracks) {
        for (const TimelineClip& clip : track.clips) {
            add(clip.sourceURL);
            if (clip.audioSourceURL)
                add(*clip.audioSourceURL);
        }
    }
    return files;
}

std::optional<fs::path> mediaFileAt(const TimelineProject& project, const fs::path& destination) {
    return mediaFileAt(projectMediaFiles(project), destination);
}

std::optional<fs::path> mediaFileAt(const std::vector<fs::path>& mediaFiles, const fs::path& destination) {
    std::error_code error;
    if (!fs::exists(destination, error))
        return std::nullopt;
    for (const fs::path& file : mediaFiles) {
        // A recording that is missing now sets `error` and is passed over; the search goes on with
        // the next.
        if (fs::equivalent(destination, file, error) && !error)
            return file;
    }
    return std::nullopt;
}

std::string destinationIsMediaMessage(const fs::path& destination, const fs::path& mediaFile) {
    const std::string name = destination.filename().string();
    if (destination.filename() == mediaFile.filename())
        return "\u201C" + name + "\u201D is a recording this project uses: exporting there would replace it. " +
               "Choose another file name.";
    return "\u201C" + name + "\u201D is the same file as \u201C" + mediaFile.filename().string() +
           "\u201D, a recording this project uses: exporting there would replace it. Choose another file name.";
}

std::string freeFileName(const TimelineProject& project, const fs::path& folder, const std::string& stem,
                         const std::string& extension) {
    const std::vector<fs::path> media = projectMediaFiles(project);
    std::string name = stem + extension;
    // The second test catches recordings absent from disk, which mediaFileAt cannot match. With
    // "Talk.mp4" and "Talk 2.mp4" both in use, the result is "Talk 3.mp4". An existing file that
    // is no recording does not count as taken.
    for (int number = 2;
         mediaFileAt(media, folder / name) || std::find(media.begin(), media.end(), folder / name) != media.end();
         ++number)
        name = stem + " " + std::to_string(number) + extension;
    return name;
}

}  // namespace glimra::model
