#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/audio_output.h"
#include "platform/foundation/result.h"

namespace glimra::audio {

// Plays through the PulseAudio server of the session. Devices are named by PulseAudio sink names;
// no name means the server's default sink. The server's threaded main loop calls the render
// callback; framesPlayed() comes from the server's timing information, so it follows what the
// listener hears, latency included. Should the server go away, framesPlayed() goes on counting
// with the steady clock while not paused, so playback timed by it neither jumps nor stalls.
class PulseAudioOutput final : public AudioOutput {
public:
    struct Options {
        std::optional<std::string> device;  // a sink name; nullopt: the default sink
        AudioOutputFormat format;
        std::chrono::milliseconds bufferDuration{100};  // how far ahead the server may hold audio
        std::string applicationName = "Glimra";
        std::chrono::milliseconds connectTimeout{2000};
    };

    static Result<std::unique_ptr<PulseAudioOutput>> open(const Options& options);
    // Whether a server answers within the timeout (used to skip or fall back).
    static bool serverAvailable(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

    ~PulseAudioOutput() override;

    const AudioOutputFormat& format() const override;
    bool start(RenderCallback render) override;
    void stop() override;
    void setPaused(bool paused) override;
    void flush() override;
    int64_t framesPlayed() const override;

private:
    struct Impl;
    explicit PulseAudioOutput(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace glimra::audio
