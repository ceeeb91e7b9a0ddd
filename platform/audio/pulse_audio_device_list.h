#pragma once

#include <chrono>
#include <memory>

#include "platform/audio/audio_device_list.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/foundation/result.h"

namespace glimra::audio {

// The device lists of the session's PulseAudio server. Reads block the main thread briefly while
// the server answers. Server events about sources and sinks reach the change handlers on the main
// queue, several in a row as one call.
//
// When the server goes away the lists are empty, serverReachable() turns false and the change is
// announced; the list then tries to reach the server again on its own, after kFirstRetry and then
// twice as long each time up to kLongestRetry, and at once on reconnect(). Reaching it is announced
// too.
// Thread: main; the server's own loop thread only posts to the main queue.
class PulseAudioDeviceList final : public AudioDeviceList {
public:
    static constexpr std::chrono::milliseconds kFirstRetry{250};
    static constexpr std::chrono::milliseconds kLongestRetry{8000};
    // How long reconnect() waits for the server.
    static constexpr std::chrono::milliseconds kReconnectWait{1000};

    enum class Start {
        serverRequired,  // open() fails when no server answers within the timeout
        reachLater,      // without a server the list starts empty and keeps trying to reach one
    };

    // Fails when the sound thread cannot start, or with Start::serverRequired when no server
    // answers within the timeout.
    static Result<std::unique_ptr<PulseAudioDeviceList>> open(
        dispatch::Dispatcher& dispatcher, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000),
        Start start = Start::serverRequired);
    ~PulseAudioDeviceList() override;

    std::vector<AudioDevice> microphones() override;
    std::vector<AudioDevice> outputs() override;
    std::optional<std::string> defaultMicrophoneID() override;
    bool serverReachable() const override;
    void reconnect() override;
    dispatch::Subscription observeChanges(std::function<void()> handler) override;

private:
    struct Impl;
    explicit PulseAudioDeviceList(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace glimra::audio
