#include "Glimra/preview/audio_fx_meter_bridge.h"

#include <chrono>

#include "platform/dispatch/real_dispatcher.h"

namespace glimra::preview {

AudioFXMeterBridge::AudioFXMeterBridge(const dispatch::Clock& clock) : clock_(clock) {}

AudioFXMeterBridge& AudioFXMeterBridge::shared() {
    static const dispatch::SteadyClock clock;
    static AudioFXMeterBridge bridge(clock);
    return bridge;
}

double AudioFXMeterBridge::now() const {
    return std::chrono::duration<double>(clock_.now()).count();
}

bool AudioFXMeterBridge::tryPublish(const AudioFXMeterSnapshot& snapshot) {
    std::unique_lock lock(lock_, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    snapshot_ = snapshot;
    return true;
}

void AudioFXMeterBridge::publish(const AudioFXMeterSnapshot& snapshot) {
    std::lock_guard lock(lock_);
    snapshot_ = snapshot;
}

AudioFXMeterSnapshot AudioFXMeterBridge::snapshot() const {
    std::lock_guard lock(lock_);
    return snapshot_;
}

}  // namespace glimra::preview
