/*
 * Sends both levels to one structured log; the fatal path logs as an error before it exits.
 */
#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_log.h"

#include <cstdio>

#include <unistd.h>

#include "platform/foundation/log.h"

namespace glimra::virtual_camera {

void logInfo(std::string_view message) {
    unifiedLog("info", message, kBundleIdentifier);
}

void logError(std::string_view message) {
    unifiedLog("error", message, kBundleIdentifier);
}

void terminateWithMessage(std::string_view message) {
    logError(message);
    // _exit does not flush stdio, so buffered output would be lost without this.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(1);
}

}  // namespace glimra::virtual_camera
