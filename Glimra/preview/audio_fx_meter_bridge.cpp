/*
 * Keeps the latest snapshot of each writer in a fixed table and mixes the entries when read. Both
 * ways of writing end in storeLocked, which needs lock_ held. snapshot() copies the table under
 * the same lock and does its arithmetic on the copy, so a reader holds writers up only for the
 * copy.
 */
#include "Glimra/preview/audio_fx_meter_bridge.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/dispatch/real_dispatcher.h"

namespace glimra::preview {

AudioFXMeterBridge::AudioFXMeterBridge(const dispatch::Clock& clock) : clock_(clock) {}

AudioFXMeterBridge& AudioFXMeterBridge::shared() {
    // Declared before the bridge, which keeps a reference to it, so it is built first and
    // destroyed last.
    static const dispatch::SteadyClock clock;
    static AudioFXMeterBridge bridge(clock);
    return bridge;
}

double AudioFXMeterBridge::now() const {
    return std::chrono::duration<double>(clock_.now()).count();
}

bool AudioFXMeterBridge::tryPublish(const AudioFXMeterSnapshot& snapshot, const void* writer) {
    std::unique_lock lock(lock_, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    storeLocked(snapshot, writer);
    return true;
}

void AudioFXMeterBridge::publish(const AudioFXMeterSnapshot& snapshot, const void* writer) {
    std::lock_guard lock(lock_);
    storeLocked(snapshot, writer);
}

void AudioFXMeterBridge::storeLocked(const AudioFXMeterSnapshot& snapshot, const void* writer) {
    Written* slot = nullptr;
    for (Written& w : written_) {
        if (w.used && w.writer == writer) {
            slot = &w;
            break;
        }
        // A free slot beats a used one, and among used ones the oldest goes. The search runs on
        // after finding a candidate because the writer's own entry may come later; this keeps a
        // writer from holding two slots.
        if (!slot || (slot->used && (!w.used || w.snapshot.timestamp < slot->snapshot.timestamp)))
            slot = &w;
    }
    *slot = {writer, true, snapshot};
}

AudioFXMeterSnapshot AudioFXMeterBridge::snapshot() const {
    std::array<Written, kWriters> written;
    {
        std::lock_guard lock(lock_);
        written = written_;
    }
    AudioFXMeterSnapshot mixed;
    bool any = false;
    // The newest time has to be known before any level is added, since the second pass measures
    // ages against it.
    for (const Written& w : written) {
        if (w.used && (!any || w.snapshot.timestamp > mixed.timestamp)) {
            mixed.timestamp = w.snapshot.timestamp;
            any = true;
        }
    }
    // Levels that are not above zero (NaN among them) add nothing.
    const auto energy = [](float level) { return level > 0 ? static_cast<double>(level) * level : 0.0; };
    double input = 0, output = 0;
    for (const Written& w : written) {
        if (!w.used || mixed.timestamp - w.snapshot.timestamp > kTogetherSeconds)
            continue;
        // Input levels of 0.3 and 0.4 add up to 0.09 + 0.16 = 0.25, which reads as 0.5.
        input += energy(w.snapshot.inputRMS);
        output += energy(w.snapshot.outputRMS);
        mixed.gainReductionDB = std::max(mixed.gainReductionDB, w.snapshot.gainReductionDB);
    }
    mixed.inputRMS = static_cast<float>(std::min(1.0, std::sqrt(input)));
    mixed.outputRMS = static_cast<float>(std::min(1.0, std::sqrt(output)));
    return mixed;
}

}  // namespace glimra::preview
