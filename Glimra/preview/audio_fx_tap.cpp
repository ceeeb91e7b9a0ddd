/*
 * Connects the engine's tap callbacks to the voice chain or to a plain level meter, and picks
 * between them for a track. AudioFXTap forwards its calls to the state it owns; AudioLevelTap only
 * reads the samples and gathers their energy until a publish succeeds. The factories build on one
 * another: settings are resolved for the track, disabled ones give null, and the preview factory
 * puts a level tap in place of that null.
 */
#include "Glimra/preview/audio_fx_tap.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

namespace glimra::preview {

AudioFXTap::AudioFXTap(std::unique_ptr<AudioFXTapState> state) : state_(std::move(state)) {}

// The filter coefficients depend on the rate and there is one memory per channel, so a change of
// either needs a new prepare, which also clears those memories.
void AudioFXTap::onPrepare(int sampleRate, int channels) {
    state_->prepareAudioFXTap(AudioFXStreamFormat::planarFloat(sampleRate, channels));
}

void AudioFXTap::onProcess(composition::TapBuffer& buffer) {
    const int frames = std::min(buffer.framesDelivered, buffer.frameCapacity);
    if (frames < 1 || !buffer.channels || buffer.channelCount < 1)
        return;
    state_->processAudioFXBuffers(std::span<float* const>(buffer.channels, static_cast<size_t>(buffer.channelCount)),
                                  frames);
}

void AudioFXTap::onUnprepare() {
    state_->resetAudioFXTap();
}

AudioLevelTap::AudioLevelTap(AudioFXMeterBridge& bridge) : bridge_(bridge) {}

void AudioLevelTap::onProcess(composition::TapBuffer& buffer) {
    const int frames = std::min(buffer.framesDelivered, buffer.frameCapacity);
    if (frames < 1 || !buffer.channels || buffer.channelCount < 1)
        return;
    for (int c = 0; c < buffer.channelCount; ++c) {
        const float* samples = buffer.channels[c];
        // A missing channel adds neither energy nor samples, so it does not pull the mean down.
        if (!samples)
            continue;
        for (int i = 0; i < frames; ++i)
            energy_ += static_cast<double>(samples[i]) * samples[i];
        // Counted per channel: 512 frames on two channels add 1024.
        samples_ += frames;
    }
    if (samples_ < AudioFXTapState::kMeterPublishSamples)
        return;
    const double rms = std::sqrt(energy_ / static_cast<double>(samples_));
    // Written out so that NaN reads as 0.
    const float level = rms > 0 ? static_cast<float>(std::min(rms, 1.0)) : 0.0f;
    if (!bridge_.tryPublish({level, level, 0, bridge_.now()}, this))
        return;  // the sums carry on to the next block
    // Cleared together, and only after a successful publish, so the energy and the count cover the
    // same stretch. A NaN in the sum is dropped here too.
    energy_ = 0;
    samples_ = 0;
}

void AudioLevelTap::onUnprepare() {
    energy_ = 0;
    samples_ = 0;
    // Waits for the lock where onProcess only tries it: no later block would repeat a missed
    // write, and the last level would stay in the mix until it grew too old.
    bridge_.publish({0, 0, 0, bridge_.now()}, this);
}

std::shared_ptr<composition::AudioProcessingTap> makeAudioFXTap(const model::AudioFXResolvedSettings& settings,
                                                                AudioFXMeterBridge& bridge) {
    if (!settings.isEnabled)
        return nullptr;
    return std::make_shared<AudioFXTap>(makeAudioFXTapState(settings, bridge));
}

std::shared_ptr<composition::AudioProcessingTap> makeTrackAudioFXTap(
    const std::optional<model::AudioFXSettings>& projectAudioFX, const std::optional<Uuid>& trackId,
    AudioFXMeterBridge& bridge) {
    const model::AudioFXSettings settings = projectAudioFX.value_or(model::AudioFXSettings::makeDefault());
    // Resolving comes first so that the enabled test in makeAudioFXTap is made on the track's own
    // settings.
    return makeAudioFXTap(settings.resolvedForTrack(trackId), bridge);
}

std::shared_ptr<composition::AudioProcessingTap> makeTrackPreviewTap(
    const std::optional<model::AudioFXSettings>& projectAudioFX, const std::optional<Uuid>& trackId,
    AudioFXMeterBridge& bridge) {
    if (auto chain = makeTrackAudioFXTap(projectAudioFX, trackId, bridge))
        return chain;
    return std::make_shared<AudioLevelTap>(bridge);
}

}  // namespace glimra::preview
