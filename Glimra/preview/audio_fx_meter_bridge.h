#pragma once

#include <mutex>

#include "platform/dispatch/dispatcher.h"

namespace glimra::preview {

// The latest levels of the voice chain: RMS of the trimmed input and of the output over the last
// published stretch (each at most 1), the mean gain reduction in dB (0 ... 24) and when it was
// written, in seconds on the bridge's clock. All zero before the first write.
struct AudioFXMeterSnapshot {
    float inputRMS = 0;
    float outputRMS = 0;
    float gainReductionDB = 0;
    double timestamp = 0;

    bool operator==(const AudioFXMeterSnapshot&) const = default;
};

// Hands the voice chain's levels from the audio thread to the meters. Every tap writes into the
// same bridge, so it holds whatever tap published last.
//
// Thread: any. The lock is held only to copy the four values: writers on the audio thread only
// try it (tryPublish) and keep their sums for the next time when it is busy.
class AudioFXMeterBridge {
public:
    // The clock must outlive the bridge; snapshot times are read from it.
    explicit AudioFXMeterBridge(const dispatch::Clock& clock);
    AudioFXMeterBridge(const AudioFXMeterBridge&) = delete;
    AudioFXMeterBridge& operator=(const AudioFXMeterBridge&) = delete;

    // The process-wide bridge on the steady clock, made at first use.
    static AudioFXMeterBridge& shared();

    // Now on the bridge's clock, in seconds; read by writers before they publish and by the meters.
    double now() const;
    const dispatch::Clock& clock() const { return clock_; }

    // Replaces the snapshot unless another thread holds the lock; false when it did not.
    bool tryPublish(const AudioFXMeterSnapshot& snapshot);
    // Replaces the snapshot, waiting for the lock (not for the per-buffer audio path).
    void publish(const AudioFXMeterSnapshot& snapshot);
    AudioFXMeterSnapshot snapshot() const;

private:
    const dispatch::Clock& clock_;
    mutable std::mutex lock_;
    AudioFXMeterSnapshot snapshot_;
};

}  // namespace glimra::preview
