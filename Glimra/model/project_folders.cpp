/*
 * Derives the store's locations from one Movies path and turns paths stored in projects into
 * locations below the projects folder. The folder functions only compute, while the directory
 * functions also create what they return.
 */
#include "Glimra/model/project_folders.h"

#include <algorithm>
#include <system_error>

#include "platform/foundation/folder_locations.h"
#include "platform/foundation/text.h"

namespace glimra::model {
namespace {

std::filesystem::path created(std::filesystem::path folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

// Relies on nextCodePoint moving offset past what it returns. Empty text counts as blank.
bool isBlank(std::string_view text) {
    size_t offset = 0;
    while (offset < text.size()) {
        if (!text::isWhiteSpace(text::nextCodePoint(text, offset)))
            return false;
    }
    return true;
}

bool climbsOut(std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        // Past the last slash, find gives npos, which min turns into the size, and the next start
        // then ends the loop. "a/../b" is refused at its second piece, while "a..b" is one piece
        // and passes.
        const size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

ProjectFolders::ProjectFolders(std::filesystem::path moviesFolder) : movies_(std::move(moviesFolder)) {}

ProjectFolders ProjectFolders::fromEnvironment() {
    return ProjectFolders(FolderLocations::fromEnvironment().movies);
}

std::filesystem::path ProjectFolders::projectsFolder() const {
    return movies_ / "Glimra" / "Projects";
}

std::filesystem::path ProjectFolders::backgroundsFolder() const {
    return projectsFolder() / "Backgrounds";
}

std::filesystem::path ProjectFolders::projectsDirectory() const {
    return created(projectsFolder());
}

std::filesystem::path ProjectFolders::backgroundsDirectory() const {
    return created(backgroundsFolder());
}

std::filesystem::path ProjectFolders::projectFile(const Uuid& id) const {
    return projectsFolder() / (id.string() + ".glimra");
}

std::filesystem::path ProjectFolders::projectBackgroundsFolder(const Uuid& id) const {
    return backgroundsFolder() / id.string();
}

std::optional<std::filesystem::path> ProjectFolders::backgroundImageURL(
    const std::optional<std::string>& storedPath) const {
    return resolveStoredPath(storedPath, projectsDirectory());
}

std::optional<std::filesystem::path> resolveStoredPath(const std::optional<std::string>& storedPath,
                                                       const std::filesystem::path& projectsFolder) {
    if (!storedPath || isBlank(*storedPath))
        return std::nullopt;
    std::string path = *storedPath;
    // Has to come before the checks, or "..\x" would pass as a single harmless-looking piece.
    std::replace(path.begin(), path.end(), '\\', '/');
    // Joining with an absolute path would drop projectsFolder altogether and give the stored path
    // alone.
    if (path.starts_with('/') || climbsOut(path))
        return std::nullopt;
    return projectsFolder / path;
}

}  // namespace glimra::model
