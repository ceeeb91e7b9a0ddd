#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/published.h"

namespace glimra::audio {

// One sound device as the sound server names it.
struct AudioDevice {
    std::string id;    // the server's name for it: what capture and PulseAudioOutput open
    std::string name;  // the description people read
    int channels = 0;

    bool operator==(const AudioDevice&) const = default;
};

// The handlers that want to hear of a change, each kept for as long as its subscription lives.
// Thread: main. A handler may end any subscription, its own included, or add one while called.
class DeviceChangeObservers {
public:
    DeviceChangeObservers() = default;
    DeviceChangeObservers(const DeviceChangeObservers&) = delete;
    DeviceChangeObservers& operator=(const DeviceChangeObservers&) = delete;

    dispatch::Subscription add(std::function<void()> handler) {
        auto slot = std::make_shared<Slot>(Slot{std::move(handler)});
        slots_->push_back(slot);
        return dispatch::Subscription([weakSlots = std::weak_ptr<Slots>(slots_), weakSlot = std::weak_ptr<Slot>(slot)] {
            const auto slot = weakSlot.lock();
            if (!slot)
                return;
            slot->active = false;
            if (const auto slots = weakSlots.lock())
                std::erase(*slots, slot);
        });
    }
    // Calls every handler subscribed now, in the order they came.
    void notify() {
        const Slots slots = *slots_;
        for (const auto& slot : slots)
            if (slot->active)
                slot->handler();
    }

private:
    struct Slot {
        std::function<void()> handler;
        bool active = true;
    };
    using Slots = std::vector<std::shared_ptr<Slot>>;
    std::shared_ptr<Slots> slots_ = std::make_shared<Slots>();
};

// The microphones and outputs of the machine, kept current as devices come and go, and whether the
// sound server that lists them is reachable.
// Thread: main. Change handlers run on the main queue.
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

    // Whether the sound server answers. It turns false when the server goes away (the lists are
    // empty then) and true again once it has been reached anew.
    virtual bool serverReachable() const { return true; }
    // While the server is not reachable, tries to reach it now, waiting at most a short while; does
    // nothing while it is. A list that lost its server also keeps trying by itself.
    virtual void reconnect() {}

    // `handler` is called after a device was added, removed or changed and after the server went
    // away or was reached again; several changes in a row may come as one call. Every subscriber
    // is called, until its subscription ends.
    virtual dispatch::Subscription observeChanges(std::function<void()> handler) = 0;
};

// A list set by hand, for tests and for running without a sound server.
class FixedAudioDeviceList final : public AudioDeviceList {
public:
    std::vector<AudioDevice> microphones() override {
        ++reads_;
        return microphones_;
    }
    std::vector<AudioDevice> outputs() override { return outputs_; }
    bool serverReachable() const override { return reachable_; }
    void reconnect() override { ++reconnects_; }
    dispatch::Subscription observeChanges(std::function<void()> handler) override {
        return observers_.add(std::move(handler));
    }

    // Sets the lists; announces a change when `announce` is set, as a server would.
    void setDevices(std::vector<AudioDevice> microphones, std::vector<AudioDevice> outputs, bool announce = true) {
        microphones_ = std::move(microphones);
        outputs_ = std::move(outputs);
        if (announce)
            observers_.notify();
    }
    // A server that goes (the lists empty) or comes back, announced as a server's list would.
    void setServerReachable(bool reachable) {
        reachable_ = reachable;
        if (!reachable) {
            microphones_.clear();
            outputs_.clear();
        }
        observers_.notify();
    }
    // How often reconnect() was called.
    int reconnects() const { return reconnects_; }
    // How often the microphones were read.
    int reads() const { return reads_; }

private:
    std::vector<AudioDevice> microphones_;
    std::vector<AudioDevice> outputs_;
    DeviceChangeObservers observers_;
    bool reachable_ = true;
    int reads_ = 0;
    int reconnects_ = 0;
};

}  // namespace glimra::audio
