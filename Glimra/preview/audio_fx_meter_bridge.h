#pragma once

#include <array>
#include <cstddef>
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
// same bridge, each under its own name (the writer, any address unique to it): the snapshot is the
// mix of what the writers published lately, the levels summed as the tracks' sounds add up
// (root of the summed squares, at most 1) and the largest gain reduction, stamped with the newest
// time. So one silent track does not hide another that plays, and a lone writer reads back exactly
// what it wrote. Writers quiet for longer than kTogetherSeconds before the newest are left out; a
// writer that publishes zeros (a tap being unprepared) takes only its own share away.
//
// Thread: any. The lock is held only to copy a few values: writers on the audio thread only try it
// (tryPublish) and keep their sums for the next time when it is busy.
class AudioFXMeterBridge {
public:
    static constexpr double kTogetherSeconds = 0.25;
    static constexpr size_t kWriters = 16;  // beyond this, the writer heard from longest ago gives way

    // The clock must outlive the bridge; snapshot times are read from it.
    explicit AudioFXMeterBridge(const dispatch::Clock& clock);
    AudioFXMeterBridge(const AudioFXMeterBridge&) = delete;
    AudioFXMeterBridge& operator=(const AudioFXMeterBridge&) = delete;

    // The process-wide bridge on the steady clock, made at first use.
    static AudioFXMeterBridge& shared();

    // Now on the bridge's clock, in seconds; read by writers before they publish and by the meters.
    double now() const;
    const dispatch::Clock& clock() const { return clock_; }

    // Replaces the writer's snapshot unless another thread holds the lock; false when it did not.
    bool tryPublish(const AudioFXMeterSnapshot& snapshot, const void* writer = nullptr);
    // Replaces the writer's snapshot, waiting for the lock (not for the per-buffer audio path).
    void publish(const AudioFXMeterSnapshot& snapshot, const void* writer = nullptr);
    // The mix of the writers' latest snapshots; all zero before the first write.
    AudioFXMeterSnapshot snapshot() const;

private:
    struct Written {
        const void* writer = nullptr;
        bool used = false;
        AudioFXMeterSnapshot snapshot;
    };
    void storeLocked(const AudioFXMeterSnapshot& snapshot, const void* writer);

    const dispatch::Clock& clock_;
    mutable std::mutex lock_;
    std::array<Written, kWriters> written_;
};

}  // namespace glimra::preview
