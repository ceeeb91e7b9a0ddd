/*
 * Turns the bridge's snapshots into eased meter levels. A repeating main-queue timer calls
 * Core::poll, which works out the targets and whether the signal is live, then posts Core::apply
 * to move the published levels towards them. The state sits in a shared Core that the timer and
 * the posted tasks hold only weakly, so waiting work neither keeps it alive nor touches it after
 * the model is gone.
 */
#include "Glimra/preview/audio_fx_meter_view_model.h"

#include <chrono>
#include <utility>

namespace glimra::preview {
namespace {

// Clamped to 0 ... top, with NaN (which std::min and std::max keep or drop by argument order) as 0.
double clampedTarget(double value, double top) {
    if (!(value > 0))
        return 0;
    return value < top ? value : top;
}

}  // namespace

struct AudioFXMeterViewModel::Core {
    Core(dispatch::Dispatcher& dispatcher, AudioFXMeterBridge& bridge)
        : dispatcher(dispatcher), bridge(bridge), levels(AudioFXMeterLevels{}, dispatch::mainThreadCheck(dispatcher)) {}

    void poll(const std::shared_ptr<Core>& self) {
        const AudioFXMeterSnapshot snapshot = bridge.snapshot();
        // An RMS of 0.1 shows as 0.32, and 0.3125 already reaches full scale; anything louder is
        // clamped to 1.
        const double input = clampedTarget(static_cast<double>(snapshot.inputRMS) * kLevelGain, 1);
        const double output = clampedTarget(static_cast<double>(snapshot.outputRMS) * kLevelGain, 1);
        const double reduction = clampedTarget(snapshot.gainReductionDB, kMaxGainReductionDB);
        // Measured on the bridge's clock, the one the writers stamp with. Before the first write
        // the timestamp is 0, but the zero levels keep live false whatever the age.
        const double age = bridge.now() - snapshot.timestamp;
        const bool live =
            age < kStaleAfterSeconds && (input > kLiveLevel || output > kLiveLevel || reduction > kLiveGainReductionDB);
        std::weak_ptr<Core> weak = self;
        dispatcher.mainQueue().async([weak, input, output, reduction, live] {
            if (auto core = weak.lock())
                core->apply(input, output, reduction, live);
        });
    }

    void apply(double input, double output, double reduction, bool live) {
        AudioFXMeterLevels next = levels.value();
        // Each apply covers a quarter of the remaining distance: from 0 towards a steady 1 the
        // level goes 0.25, 0.4375, 0.578. The live flag is not eased, so the status can read "No
        // Signal" while the levels are still falling.
        next.inputLevel += (input - next.inputLevel) * kEasing;
        next.outputLevel += (output - next.outputLevel) * kEasing;
        next.gainReductionDB += (reduction - next.gainReductionDB) * kEasing;
        next.isLive = live;
        next.statusText = live ? "Live Meter" : "No Signal";
        levels.set(std::move(next));
    }

    dispatch::Dispatcher& dispatcher;
    AudioFXMeterBridge& bridge;
    dispatch::Published<AudioFXMeterLevels> levels;
};

AudioFXMeterViewModel::AudioFXMeterViewModel(dispatch::Dispatcher& dispatcher, AudioFXMeterBridge& bridge)
    : core_(std::make_shared<Core>(dispatcher, bridge)) {
    const auto interval =
        std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(kPollIntervalSeconds));
    std::weak_ptr<Core> weak = core_;
    timer_ = dispatcher.scheduleRepeating(interval, dispatcher.mainQueue(), [weak] {
        if (auto core = weak.lock())
            core->poll(core);
    });
}

AudioFXMeterViewModel::~AudioFXMeterViewModel() {
    // Stops further polls. An apply already queued finds its weak pointer empty, because core_
    // goes with the model.
    timer_.cancel();
}

dispatch::Published<AudioFXMeterLevels>& AudioFXMeterViewModel::levels() {
    return core_->levels;
}

const AudioFXMeterLevels& AudioFXMeterViewModel::current() const {
    return core_->levels.value();
}

void AudioFXMeterViewModel::pollMeterSnapshot() {
    core_->poll(core_);
}

void AudioFXMeterViewModel::applyMeterSnapshot(double targetInput, double targetOutput, double targetGainReduction,
                                               bool live) {
    core_->apply(targetInput, targetOutput, targetGainReduction, live);
}

}  // namespace glimra::preview
