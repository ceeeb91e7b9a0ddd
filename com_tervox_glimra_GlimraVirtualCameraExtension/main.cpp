#include <cstdio>
#include <string_view>
#include <vector>

#include "com_tervox_glimra_GlimraVirtualCameraExtension/camera_extension_main.h"

// Publishes the phone's picture as the GlimraCam camera until SIGTERM, SIGINT or SIGHUP (or, into a file, until
// the frame limit is reached).
int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const auto options = glimra::virtual_camera::parseProgramOptions(arguments);
    if (!options) {
        std::fprintf(stderr, "%s\n", options.error().message.c_str());
        return 2;
    }
    if (options->help) {
        std::printf("%s\n", glimra::virtual_camera::programUsage().c_str());
        return 0;
    }
    return glimra::virtual_camera::cameraExtensionMain(options.value());
}
