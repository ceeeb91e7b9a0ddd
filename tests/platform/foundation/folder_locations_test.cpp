/*
 * Checks how the user's folders are found, from the text of a `user-dirs.dirs` file up to the
 * whole set read from the environment. For the videos folder an environment variable comes first,
 * then the file in the configuration folder, then `Videos` below the home folder. The last test
 * changes variables of the running process, which later tests share, and puts them back at its
 * end.
 */
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/foundation/folder_locations.h"
#include "tests/support/test_environment.h"

namespace glimra {
namespace {

namespace fs = std::filesystem;

TEST(UserDirsTest, ReadsTheVideosLine) {
    const fs::path home = "/home/ada";
    // The value has to be quoted and either absolute or start with `$HOME/`; the home folder
    // itself is not accepted. Paths are normalised as text: `$HOME/a/../b/` becomes
    // `/home/ada/b/`, with its trailing slash kept. The last line for the key decides, even when
    // it is malformed, so a broken second line gives no folder instead of falling back to the good
    // first one.
    const std::pair<std::string_view, std::optional<fs::path>> cases[] = {
        {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", "/home/ada/Videos"},
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n",
         "/home/ada/Filme"},
        {"XDG_VIDEOS_DIR=\"/srv/media/videos\"", "/srv/media/videos"},
        {"  XDG_VIDEOS_DIR = \"$HOME/My Videos\"  \r\n", "/home/ada/My Videos"},
        {"XDG_VIDEOS_DIR=\"$HOME/Quote \\\"q\\\" and \\\\\"", "/home/ada/Quote \"q\" and \\"},
        {"XDG_VIDEOS_DIR=\"$HOME/First\"\nXDG_VIDEOS_DIR=\"$HOME/Second\"", "/home/ada/Second"},
        {"XDG_VIDEOS_DIR=\"$HOME/a/../b/\"", "/home/ada/b/"},
        {"XDG_VIDEOS_DIR=\"$HOME\"", std::nullopt},
        {"XDG_VIDEOS_DIR=\"$HOME/\"", std::nullopt},
        {"XDG_VIDEOS_DIR=\"$HOMEVideos\"", std::nullopt},
        {"XDG_VIDEOS_DIR=\"Videos\"", std::nullopt},
        {"XDG_VIDEOS_DIR=$HOME/Videos", std::nullopt},
        {"# XDG_VIDEOS_DIR=\"$HOME/Videos\"", std::nullopt},
        {"XDG_VIDEOS_DIRECTORY=\"$HOME/Videos\"", std::nullopt},
        {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\nXDG_VIDEOS_DIR=\"broken", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [contents, expected] : cases) {
        EXPECT_EQ(videosFolderFromUserDirs(contents, home), expected) << contents;
    }
}

TEST(FolderLocationsTest, MoviesFolderComesFromUserDirsElseVideos) {
    const fs::path home = testing::makeTempFolder("home");
    const fs::path config = home / ".config";
    fs::create_directories(config);
    // No `user-dirs.dirs` exists yet, so this is the plain default.
    EXPECT_EQ(moviesFolder(home, config), home / "Videos");
    std::ofstream(config / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_VIDEOS_DIR=\"$HOME/Movies\"\n";
    EXPECT_EQ(moviesFolder(home, config), home / "Movies");
    // Opening the stream again cuts the file, so the `Movies` line is gone. The home folder as
    // value is refused, which leads back to the default.
    std::ofstream(config / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME\"\n";
    EXPECT_EQ(moviesFolder(home, config), home / "Videos");
}

TEST(FolderLocationsTest, FromEnvironmentHonoursXdgVariables) {
    // The test environment points everything into the throwaway folder.
    const FolderLocations fromTestEnvironment = FolderLocations::fromEnvironment();
    const fs::path home = testing::throwawayRoot() / "home";
    EXPECT_EQ(fromTestEnvironment.home, home);
    EXPECT_EQ(fromTestEnvironment.configHome, home / ".config");
    EXPECT_EQ(fromTestEnvironment.dataHome, home / ".local/share");
    EXPECT_EQ(fromTestEnvironment.cacheHome, home / ".cache");
    EXPECT_EQ(fromTestEnvironment.movies, home / "Videos");
    EXPECT_EQ(fromTestEnvironment.appConfigFolder(), home / ".config/glimra");

    // Copied into strings, because the pointer `getenv` returns may not survive a later `setenv`.
    // Both variables must be set at this point: a string cannot be built from a null pointer.
    const std::string savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string savedCache = std::getenv("XDG_CACHE_HOME");
    const fs::path otherConfig = testing::makeTempFolder("config");
    std::ofstream(otherConfig / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Clips\"\n";
    setenv("XDG_CONFIG_HOME", otherConfig.c_str(), 1);
    setenv("XDG_CACHE_HOME", "relative/cache", 1);
    const FolderLocations changed = FolderLocations::fromEnvironment();
    EXPECT_EQ(changed.configHome, otherConfig);
    EXPECT_EQ(changed.cacheHome, home / ".cache") << "a relative XDG path is ignored";
    // The file is looked up in the changed configuration folder, while `$HOME` in it still means
    // the unchanged home.
    EXPECT_EQ(changed.movies, home / "Clips");

    const fs::path explicitMovies = testing::makeTempFolder("movies");
    // `user-dirs.dirs` still names `Clips`, so this shows that the variable wins over the file.
    setenv("XDG_VIDEOS_DIR", explicitMovies.c_str(), 1);
    EXPECT_EQ(FolderLocations::fromEnvironment().movies, explicitMovies);

    // The checks above are `EXPECT`s, which let the test go on after a failure, so a failed one
    // does not skip this clean-up.
    unsetenv("XDG_VIDEOS_DIR");
    setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
}

}  // namespace
}  // namespace glimra
