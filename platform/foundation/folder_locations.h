#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace glimra {

// The user folders the application reads and writes. Code takes them from here rather than from the
// environment, so tests can point every one of them at a temporary folder.
struct FolderLocations {
    std::filesystem::path home;
    std::filesystem::path configHome;  // $XDG_CONFIG_HOME, else ~/.config
    std::filesystem::path dataHome;    // $XDG_DATA_HOME, else ~/.local/share
    std::filesystem::path cacheHome;   // $XDG_CACHE_HOME, else ~/.cache
    std::filesystem::path movies;      // the XDG videos folder, else ~/Videos

    // From the process environment. HOME falls back to the password database. XDG variables that are
    // unset, empty or relative are ignored, as the base directory rules require. The Movies folder is
    // $XDG_VIDEOS_DIR when that is set to an absolute path, else the XDG_VIDEOS_DIR line of
    // <configHome>/user-dirs.dirs, else ~/Videos.
    static FolderLocations fromEnvironment();

    // Everything at its default place under `home`, ignoring the environment.
    static FolderLocations underHome(const std::filesystem::path& home);

    // Where this application keeps its own files in each root.
    std::filesystem::path appConfigFolder() const { return configHome / "glimra"; }
    std::filesystem::path appDataFolder() const { return dataHome / "glimra"; }
    std::filesystem::path appCacheFolder() const { return cacheHome / "glimra"; }
};

// The videos folder named in the text of a user-dirs.dirs file: the last XDG_VIDEOS_DIR line, whose
// quoted value is "$HOME/..." or an absolute path. A value of "$HOME" itself means the user turned
// the folder off, which gives nothing, as does a missing or malformed line.
std::optional<std::filesystem::path> videosFolderFromUserDirs(std::string_view contents,
                                                              const std::filesystem::path& home);

// The Movies folder from <configHome>/user-dirs.dirs, else <home>/Videos.
std::filesystem::path moviesFolder(const std::filesystem::path& home, const std::filesystem::path& configHome);

}  // namespace glimra
