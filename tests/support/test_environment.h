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

}  // namespace glimra::testing
