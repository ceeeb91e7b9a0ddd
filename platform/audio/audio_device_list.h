#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace glimra::audio {

// One sound device as the sound server names it.
struct AudioDevice {
    std::string id;    // the server's name for it: what capture and PulseAudioOutput open
    std::string name;  // the description people read
    int channels = 0;

    bool operator==(const AudioDevice&) const = default;
};

// The microphones and outputs of the machine, kept current as devices come and go.
// Thread: main. The change handler runs on the main queue.
class AudioDeviceList {
public:
    virtual ~AudioDeviceList() = default;

    // Read from the server when called, in the server's order. Microphones are its sources
    // that are not the monitor of an output; outputs are its sinks with at least one channel.
    // Empty when there is no server.
    virtual std::vector<AudioDevice> microphones() = 0;
    virtual std::vector<AudioDevice> outputs() = 0;
    // The id of the server's default microphone; none when the server names none or does not answer.
    virtual std::optional<std::string> defaultMicrophoneID() { return std::nullopt; }

    // Called after a device was added, removed or changed; several changes in a row may come as
    // one call. Replaces the previous handler; an empty function removes it.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

// A list set by hand, for tests and for running without a sound server.
class FixedAudioDeviceList final : public AudioDeviceList {
public:
    std::vector<AudioDevice> microphones() override {
        ++reads_;
        return microphones_;
    }
    std::vector<AudioDevice> outputs() override { return outputs_; }
    void setChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

    // Sets the lists; announces a change when `announce` is set, as a server would.
    void setDevices(std::vector<AudioDevice> microphones, std::vector<AudioDevice> outputs, bool announce = true) {
        microphones_ = std::move(microphones);
        outputs_ = std::move(outputs);
        if (announce && handler_)
            handler_();
    }
    // How often the microphones were read.
    int reads() const { return reads_; }

private:
    std::vector<AudioDevice> microphones_;
    std::vector<AudioDevice> outputs_;
    std::function<void()> handler_;
    int reads_ = 0;
};

}  // namespace glimra::audio
