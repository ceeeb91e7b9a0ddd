#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The camera program's log: lines of the structured log (standard error) under the program's own
// identifier, at two levels. Thread: any.
namespace glimra::virtual_camera {

inline constexpr std::string_view kBundleIdentifier = "com.tervox.glimra.GlimraVirtualCameraExtension";

void logInfo(std::string_view message);
void logError(std::string_view message);

// Ends the process after a set-up failure: the message goes to the log and to standard error, and
// the process exits with status 1 at once, without running other threads' work or static teardown.
[[noreturn]] void terminateWithMessage(std::string_view message);

// Lines that can repeat per frame are written for the first few events and then every 120th.
inline bool shouldLogEvent(int64_t count, int64_t firstFew) {
    return count <= firstFew || count % 120 == 0;
}

}  // namespace glimra::virtual_camera
