#pragma once

#include <chrono>
#include <memory>

#include "platform/audio/audio_device_list.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/foundation/result.h"

namespace glimra::audio {

// The device lists of the session's PulseAudio server. Reads block the main thread briefly while
// the server answers. Server events about sources and sinks reach the change handler on the main
// queue, several in a row as one call.
// Thread: main; the server's own loop thread only posts to the main queue.
class PulseAudioDeviceList final : public AudioDeviceList {
public:
    // Fails when no server answers within the timeout.
    static Result<std::unique_ptr<PulseAudioDeviceList>> open(
        dispatch::Dispatcher& dispatcher, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    ~PulseAudioDeviceList() override;

    std::vector<AudioDevice> microphones() override;
    std::vector<AudioDevice> outputs() override;
    std::optional<std::string> defaultMicrophoneID() override;
    void setChangeHandler(std::function<void()> handler) override;

private:
    struct Impl;
    explicit PulseAudioDeviceList(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace glimra::audio
