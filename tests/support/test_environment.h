#pragma once

#include <filesystem>
#include <string>

namespace glimra::testing {

// The throwaway folder this test process runs in. HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME, XDG_STATE_HOME, XDG_RUNTIME_DIR and TMPDIR point inside it, and the
// Movies folder resolves to <root>/home/Videos.
const std::filesystem::path& throwawayRoot();

// A new empty folder inside the throwaway root, unique within this process.
std::filesystem::path makeTempFolder(const std::string& hint = "t");

// A new empty folder directly under /tmp, for the Unix sockets a test binds: a socket's path must
// fit in 108 bytes, and the throwaway root lies inside the clone, at whatever depth the clone does.
// The destructor removes what was left in it (files and sockets, never a folder), then the folder.
// Throws: std::runtime_error when the folder cannot be made.
class ShortTempFolder {
public:
    explicit ShortTempFolder(const std::string& hint = "t");
    ~ShortTempFolder();
    ShortTempFolder(const ShortTempFolder&) = delete;
    ShortTempFolder& operator=(const ShortTempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace glimra::testing
