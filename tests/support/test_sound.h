#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/audio/pulse_audio_output.h"
#include "tests/support/test_environment.h"

// The test sound server that scripts/test starts (a null sink "glimra_test" on a private socket):
// its command-line tool, a tone played into a sink, and the loudness of what a file recorded.
namespace glimra::testing {

// True when PULSE_SERVER names a server that answers.
bool soundServerAvailable();

// Runs pactl with the arguments given; its output without trailing white space, or none when it
// could not run or failed.
std::optional<std::string> pactl(std::vector<std::string> arguments);

// The recording streams the server has on the source named `source` (a sink's sound is its monitor,
// "<sink>.monitor"), as `pactl list short` shows them; -1 when pactl cannot tell.
int recordingStreamsOn(const std::string& source);

// A 440 Hz sine of amplitude 0.5 on both channels, playing into `sink` until the output is stopped
// or destroyed; null when the output could not be opened or started.
std::unique_ptr<audio::PulseAudioOutput> playTone(const std::string& sink = "glimra_test");

// The loudness of the first audio track of a media file (the root mean square of its samples, so
// the tone above gives about 0.35); 0 when the file has no readable sound.
double recordedSoundLevel(const std::string& path);

// A sound server of the test's own, so that it can be stopped and started again without touching the
// shared one: a null sink kPrivateSink and a null source kPrivateMicrophone. Its socket lies in a short
// folder under /tmp: the server cuts a longer socket path short without a word when it binds, and
// then cannot find the stale socket it left when it starts again. The destructor stops it.
class PrivateSoundServer {
public:
    static constexpr const char* kPrivateSink = "glimra_private_sink";
    static constexpr const char* kPrivateMicrophone = "glimra_private_mic";

    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    static bool installed();
    // Starts the server and waits until it answers; false when it does not within ten seconds.
    bool start();
    // Kills it (SIGKILL, as a crash would) and waits for it to end.
    void stop();
    // What PULSE_SERVER names to reach it.
    std::string address() const;

private:
    ShortTempFolder folder_{"pulse"};
    pid_t pid_ = -1;
};

// Points PULSE_SERVER somewhere else for as long as it lives, then puts it back.
class SoundServerOverride {
public:
    explicit SoundServerOverride(const std::string& server);
    ~SoundServerOverride();
    SoundServerOverride(const SoundServerOverride&) = delete;
    SoundServerOverride& operator=(const SoundServerOverride&) = delete;

private:
    std::optional<std::string> previous_;
};

}  // namespace glimra::testing
