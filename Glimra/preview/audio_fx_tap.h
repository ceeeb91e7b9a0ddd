#pragma once

#include <memory>
#include <optional>

#include "Glimra/model/audio_fx_settings.h"
#include "Glimra/preview/audio_fx_meter_bridge.h"
#include "Glimra/preview/audio_fx_tap_state.h"
#include "platform/composition/audio_mix.h"
#include "platform/foundation/uuid.h"

namespace glimra::preview {

// The voice chain as an audio mix input's tap: prepare sets the chain up for the engine's planar
// float format, each block's delivered frames are processed in place, unprepare clears the chain's
// memory and zeroes the meters. The chain's state belongs to the tap and goes with it.
//
// Thread: the engine's audio thread, one call at a time (the base class sees to that).
class AudioFXTap final : public composition::AudioProcessingTap {
public:
    explicit AudioFXTap(std::unique_ptr<AudioFXTapState> state);

    const AudioFXTapState& state() const { return *state_; }

protected:
    void onPrepare(int sampleRate, int channels) override;
    void onProcess(composition::TapBuffer& buffer) override;
    void onUnprepare() override;

private:
    std::unique_ptr<AudioFXTapState> state_;
};

// A track's sound as the meters see it while the track's voice chain is off: the sound passes
// unchanged and its level is published as both input and output, with no gain reduction, on the
// same terms as the chain's (at least 1024 samples a time; zero when unprepared).
//
// Thread: the engine's audio thread, one call at a time (the base class sees to that).
class AudioLevelTap final : public composition::AudioProcessingTap {
public:
    // The bridge must outlive the tap.
    explicit AudioLevelTap(AudioFXMeterBridge& bridge);

protected:
    void onProcess(composition::TapBuffer& buffer) override;
    void onUnprepare() override;

private:
    AudioFXMeterBridge& bridge_;
    double energy_ = 0;
    int64_t samples_ = 0;
};

// The tap for settings already resolved for one track; null when they are disabled. Any thread.
std::shared_ptr<composition::AudioProcessingTap> makeAudioFXTap(
    const model::AudioFXResolvedSettings& settings, AudioFXMeterBridge& bridge = AudioFXMeterBridge::shared());

// The tap of one track of a project: the project's voice-chain settings (the defaults, which are
// off, when it has none) resolved for the track; null when the track's chain is disabled.
std::shared_ptr<composition::AudioProcessingTap> makeTrackAudioFXTap(
    const std::optional<model::AudioFXSettings>& projectAudioFX, const std::optional<Uuid>& trackId,
    AudioFXMeterBridge& bridge = AudioFXMeterBridge::shared());

// The tap of one track of the preview: the track's voice chain when it is on, else a level tap, so
// that the meters show whatever the preview plays. Never null. Any thread.
std::shared_ptr<composition::AudioProcessingTap> makeTrackPreviewTap(
    const std::optional<model::AudioFXSettings>& projectAudioFX, const std::optional<Uuid>& trackId,
    AudioFXMeterBridge& bridge = AudioFXMeterBridge::shared());

}  // namespace glimra::preview
