/*
 * Works out the user's home, config, data, cache and video folders from environment variables, the
 * password database and user-dirs.dirs. Defaults below the home folder are filled in first, then
 * replaced where an absolute path is found. The video folder is tried in order from its own
 * variable, the line in user-dirs.dirs, and Videos under home. The config folder has to be settled
 * before that, because user-dirs.dirs is read from it.
 */
#include "platform/foundation/folder_locations.h"

#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "platform/foundation/environment.h"
#include "platform/foundation/file_system.h"

namespace glimra {
namespace {

namespace fs = std::filesystem;

// A relative or empty value counts as unset, so callers fall back to their default.
std::optional<fs::path> absoluteFromEnvironment(const char* name) {
    std::optional<std::string> value = environmentValue(name);
    if (!value || value->empty() || (*value)[0] != '/')
        return std::nullopt;
    return fs::path(*value);
}

fs::path homeFolder() {
    if (auto home = absoluteFromEnvironment("HOME"))
        return *home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with a null result, hence the check of both. The entry's
    // strings live in the buffer, so the path is copied out before returning.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        return fs::path(found->pw_dir);
    }
    return fs::path("/");
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // Carriage returns are cut at the end only, which lets lines ending in CRLF parse.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The inside of a double-quoted shell word, with backslash escapes undone; nothing when malformed.
std::optional<std::string> unquote(std::string_view word) {
    if (word.size() < 2 || word.front() != '"' || word.back() != '"')
        return std::nullopt;
    word = word.substr(1, word.size() - 2);
    std::string out;
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '\\') {
            // A final backslash means the closing quote was itself escaped, so the word never
            // ended.
            if (i + 1 == word.size())
                return std::nullopt;
            out += word[++i];
        } else if (word[i] == '"') {
            return std::nullopt;
        } else {
            out += word[i];
        }
    }
    return out;
}

}  // namespace

std::optional<fs::path> videosFolderFromUserDirs(std::string_view contents, const fs::path& home) {
    static constexpr std::string_view kKey = "XDG_VIDEOS_DIR";
    static constexpr std::string_view kHome = "$HOME";
    std::optional<fs::path> result;
    while (!contents.empty()) {
        const size_t end = contents.find('\n');
        std::string_view line = trim(contents.substr(0, end));
        contents = end == std::string_view::npos ? std::string_view() : contents.substr(end + 1);
        if (line.empty() || line[0] == '#')
            continue;
        // This prefix test also lets longer names such as XDG_VIDEOS_DIR_OLD through; the check
        // for '=' below drops them.
        if (line.substr(0, kKey.size()) != kKey)
            continue;
        std::string_view rest = trim(line.substr(kKey.size()));
        if (rest.empty() || rest[0] != '=')
            continue;
        // A later line overrides an earlier one, as when the file is sourced by a shell.
        result.reset();
        // The earlier result is already cleared, so a malformed or relative value here leaves no
        // folder rather than the previous line's.
        std::optional<std::string> value = unquote(trim(rest.substr(1)));
        if (!value)
            continue;
        std::string_view path = *value;
        // With home /home/a, "$HOME/Clips" becomes /home/a/Clips, while "$HOMEX/Clips" matches
        // neither branch and sets nothing.
        if (path.substr(0, kHome.size()) == kHome && (path.size() == kHome.size() || path[kHome.size()] == '/')) {
            std::string_view relative = path.substr(kHome.size());
            // Leading slashes must go, because appending an absolute path with operator/ would
            // discard home.
            while (!relative.empty() && relative.front() == '/')
                relative.remove_prefix(1);
            if (relative.empty())
                continue;  // the folder is turned off
            result = home / fs::path(relative);
        } else if (!path.empty() && path[0] == '/') {
            result = fs::path(path);
        }
    }
    if (result)
        *result = result->lexically_normal();
    return result;
}

fs::path moviesFolder(const fs::path& home, const fs::path& configHome) {
    // An unreadable file, like one that yields no folder, falls through to the default.
    if (Result<std::string> contents = readFile(configHome / "user-dirs.dirs")) {
        if (auto folder = videosFolderFromUserDirs(*contents, home))
            return *folder;
    }
    return home / "Videos";
}

FolderLocations FolderLocations::underHome(const fs::path& home) {
    FolderLocations locations;
    locations.home = home;
    locations.configHome = home / ".config";
    locations.dataHome = home / ".local" / "share";
    locations.cacheHome = home / ".cache";
    locations.movies = home / "Videos";
    return locations;
}

FolderLocations FolderLocations::fromEnvironment() {
    FolderLocations locations = underHome(homeFolder());
    if (auto path = absoluteFromEnvironment("XDG_CONFIG_HOME"))
        locations.configHome = *path;
    if (auto path = absoluteFromEnvironment("XDG_DATA_HOME"))
        locations.dataHome = *path;
    if (auto path = absoluteFromEnvironment("XDG_CACHE_HOME"))
        locations.cacheHome = *path;
    if (auto path = absoluteFromEnvironment("XDG_VIDEOS_DIR")) {
        locations.movies = *path;
    } else {
        // Uses the config folder as overridden above, not the default one.
        locations.movies = moviesFolder(locations.home, locations.configHome);
    }
    return locations;
}

}  // namespace glimra
