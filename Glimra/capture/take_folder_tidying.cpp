/*
 * Tidies the folders that takes may lie in and logs the outcome. The folders are gathered from the
 * settings and stripped of repeats, then each is handed to the movie file code, which does the
 * work on disk and returns the names it dealt with. Those names are logged by kind of outcome.
 */
#include "Glimra/capture/take_folder_tidying.h"

#include <algorithm>

#include "Glimra/model/recording_project.h"
#include "platform/foundation/log.h"
#include "platform/media/fragmented_movie_file.h"

namespace glimra::capture {
namespace {

namespace fs = std::filesystem;

void logEach(LogCategory category, const fs::path& folder, const std::vector<std::string>& names,
             const std::string& what) {
    for (const std::string& name : names)
        logMessage(category, what + ": " + logSafe((folder / name).string()));
}

}  // namespace

std::vector<fs::path> takeFolders(const model::AppSettings& settings) {
    const fs::path& base = settings.baseDirectory().value();
    std::vector<fs::path> folders{base / "Unsorted"};
    for (const model::Project& project : settings.projects().value())
        folders.push_back(base / model::projectFolderName(project));
    // This may be a folder already listed; the loop below keeps only the first mention, so it is
    // not tidied a second time.
    folders.push_back(settings.recordingDirectory());
    std::vector<fs::path> unique;
    for (fs::path& folder : folders) {
        // Works on the text of the path alone: "a/./b" and "a/b" become one folder, while a
        // symbolic link and its target stay two.
        folder = folder.lexically_normal();
        if (std::find(unique.begin(), unique.end(), folder) == unique.end())
            unique.push_back(std::move(folder));
    }
    return unique;
}

void tidyTakeFolders(const model::AppSettings& settings) {
    for (const fs::path& folder : takeFolders(settings)) {
        const media::TidiedMovieFolder tidied = media::FragmentedMovieFile::tidyFolder(folder.string());
        logEach(LogCategory::deleted, folder, tidied.removedCopies,
                "Removed the copy left by a take cut off as it was finished");
        logEach(LogCategory::deleted, folder, tidied.removedEmpty,
                "Removed a take cut off before anything in it could play");
        logEach(LogCategory::file, folder, tidied.gaveBackSpace,
                "Gave back the disk space a take cut off while recording held past its end");
    }
}

}  // namespace glimra::capture
