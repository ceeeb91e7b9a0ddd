#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/result.h"

// The camera program's start: its command-line options and its main function.
namespace glimra::virtual_camera {

struct ProgramOptions {
    enum class Sink { loopback, file };
    enum class Discovery { avahi, inProcess };

    // Where the frames go: the GlimraCam loopback video device, or a raw BGRA file or named pipe.
    Sink sink = Sink::loopback;
    std::filesystem::path output;
    // For the file sink: write only the first this many frames and then end the program with status 0
    // (0: all, until stopped).
    uint64_t frameLimit = 0;
    // How the phone finds the camera: the system's DNS-SD daemon, or an in-process stand-in that
    // only this process sees (for tests on machines without the daemon).
    Discovery discovery = Discovery::avahi;
    // Where the phone's listener listens: every IPv4 address, so phones on the local network reach it.
    std::string listenAddress = "0.0.0.0";
    bool help = false;
};

// "--sink v4l2|file", "--output PATH", "--frame-limit N", "--discovery avahi|in-process",
// "--listen-address IPV4", "--help".
// Fails with a sentence naming the option that is wrong.
Result<ProgramOptions> parseProgramOptions(std::span<const std::string_view> arguments);
std::string programUsage();

// Runs the camera until SIGTERM, SIGINT or SIGHUP, or until the file sink's frame limit is reached,
// and returns the exit status (0 after a signal or the limit); a second signal while it stops ends
// the process at once. Set-up failures end the process with status 1 and a message. Main thread;
// blocks the stop signals in every thread it starts.
int cameraExtensionMain(const ProgramOptions& options);

}  // namespace glimra::virtual_camera
