#pragma once

#include <memory>
#include <string>

#include "Glimra/preview/audio_fx_meter_bridge.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"

namespace glimra::preview {

// What the audio rack's meters show: eased levels (0 ... 1 of the display's full scale), the eased
// gain reduction in dB (0 ... 24), whether the signal counts as live, and the status word: "Idle"
// until the first poll is applied, then "Live Meter" or "No Signal".
struct AudioFXMeterLevels {
    double inputLevel = 0;
    double outputLevel = 0;
    double gainReductionDB = 0;
    bool isLive = false;
    std::string statusText = "Idle";

    bool operator==(const AudioFXMeterLevels&) const = default;
};

// Polls the meter bridge 20 times a second, scales, clamps and eases what it finds and publishes
// the result. Each poll posts its apply as a separate main-queue task; neither runs once the model
// is gone. It polls for as long as it exists.
//
// Thread: main. Created, used and destroyed on the main thread.
class AudioFXMeterViewModel {
public:
    static constexpr double kPollIntervalSeconds = 0.05;
    static constexpr double kLevelGain = 3.2;
    static constexpr double kMaxGainReductionDB = 24;
    static constexpr double kStaleAfterSeconds = 0.35;
    static constexpr double kLiveLevel = 0.01;
    static constexpr double kLiveGainReductionDB = 0.02;
    static constexpr double kEasing = 0.25;

    // The dispatcher and the bridge must outlive the model; the bridge's clock dates the snapshots.
    explicit AudioFXMeterViewModel(dispatch::Dispatcher& dispatcher,
                                   AudioFXMeterBridge& bridge = AudioFXMeterBridge::shared());
    ~AudioFXMeterViewModel();
    AudioFXMeterViewModel(const AudioFXMeterViewModel&) = delete;
    AudioFXMeterViewModel& operator=(const AudioFXMeterViewModel&) = delete;

    // An apply that changes nothing notifies no one.
    dispatch::Published<AudioFXMeterLevels>& levels();
    const AudioFXMeterLevels& current() const;

    // One poll: copies the bridge's snapshot, works out the targets and posts their apply.
    void pollMeterSnapshot();
    // Moves each published value a quarter of the way to its target and sets the live state.
    void applyMeterSnapshot(double targetInput, double targetOutput, double targetGainReduction, bool live);

private:
    struct Core;
    std::shared_ptr<Core> core_;
    dispatch::TimerHandle timer_;
};

}  // namespace glimra::preview
