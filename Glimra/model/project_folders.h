#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/uuid.h"

// Where the project store keeps its files, and the one way from a path stored in a project to a
// file. The projects folder is <Movies>/Glimra/Projects whatever the recordings' base directory; it
// holds one ".glimra" file a project, "recent_projects.json" and "Backgrounds" with one folder of
// imported images a project.
//
// Thread: any. Nothing here keeps state.
namespace glimra::model {

class ProjectFolders {
public:
    explicit ProjectFolders(std::filesystem::path moviesFolder);
    // From the user's Movies folder (the XDG videos folder).
    static ProjectFolders fromEnvironment();

    // The locations alone, creating nothing.
    std::filesystem::path projectsFolder() const;
    std::filesystem::path backgroundsFolder() const;

    // The same, each created with any missing parents on every call; a failure to create is ignored
    // here and shows in the read or write that follows.
    std::filesystem::path projectsDirectory() const;
    std::filesystem::path backgroundsDirectory() const;

    // "<id>.glimra" in the projects folder (not created).
    std::filesystem::path projectFile(const Uuid& id) const;
    // The project's own folder of imported backgrounds (not created).
    std::filesystem::path projectBackgroundsFolder(const Uuid& id) const;

    // A stored path resolved against the projects folder, which this creates.
    std::optional<std::filesystem::path> backgroundImageURL(const std::optional<std::string>& storedPath) const;

private:
    std::filesystem::path movies_;
};

// A path stored relative to the projects folder ("/" between its pieces, "\" read as "/") as a
// location below `projectsFolder`. Nothing for an absent or blank path, one that begins with "/" and
// one with a piece that is exactly "..". Whether a file is there is not tested.
std::optional<std::filesystem::path> resolveStoredPath(const std::optional<std::string>& storedPath,
                                                       const std::filesystem::path& projectsFolder);

}  // namespace glimra::model
