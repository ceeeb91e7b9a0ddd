#include "Glimra/preview/audio_fx_tap.h"

#include <algorithm>
#include <span>
#include <utility>

namespace glimra::preview {

AudioFXTap::AudioFXTap(std::unique_ptr<AudioFXTapState> state) : state_(std::move(state)) {}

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
    return makeAudioFXTap(settings.resolvedForTrack(trackId), bridge);
}

}  // namespace glimra::preview
