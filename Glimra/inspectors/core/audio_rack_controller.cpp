/*
 * Voice-chain edits go through updateSettings, which changes a copy of the settings in force,
 * stores it through the editor and then refreshes the preview; track edits first check that their
 * row still matches its track. The store must come before applyToPreview, because the preview
 * re-applies what the project holds. Posted tasks reach the controller through a weak pointer to
 * self_, which expires with the controller and turns late tasks into no-ops.
 */
#include "Glimra/inspectors/core/audio_rack_controller.h"

namespace glimra::inspectors {

AudioRackController::AudioRackController(AudioRackEditor& editor, AudioRackPreview& preview, dispatch::Queue& mainQueue)
    : editor_(editor), preview_(preview), mainQueue_(mainQueue), self_(std::make_shared<AudioRackController*>(this)) {}

AudioRackController::~AudioRackController() = default;

model::AudioFXSettings AudioRackController::settings() const {
    return editor_.audioFX().value_or(model::AudioFXSettings::makeDefault());
}

template <typename Change>
void AudioRackController::updateSettings(Change change) {
    const model::AudioFXSettings base = settings();
    model::AudioFXSettings changed = base;
    change(changed);
    // An edit that leaves the settings equal is not written, so observers are not told and the
    // preview is left alone. This also holds for a reset when the project has no settings: the
    // base is already the default.
    if (changed == base)
        return;
    editor_.setAudioFX(changed);
    applyToPreview();
}

void AudioRackController::applyToPreview() {
    if (preview_.hotSwapAudioMix())
        return;
    std::weak_ptr<AudioRackController*> weak = self_;
    mainQueue_.async([weak] {
        if (const auto self = weak.lock())
            (*self)->preview_.scheduleAudioMixRebuild();
    });
}

void AudioRackController::setKnob(RackKnob knob, double value) {
    updateSettings([&](model::AudioFXSettings& s) {
        writeKnobValue(s, knob, value);
        // Turning a knob to its old value under a named preset still counts as a change, since the
        // preset becomes custom.
        s.preset = model::AudioFXPreset::custom;
    });
}

void AudioRackController::setAudioFXEnabled(bool enabled) {
    updateSettings([&](model::AudioFXSettings& s) { s.isEnabled = enabled; });
}

void AudioRackController::postAudioFXEnabled(bool enabled) {
    std::weak_ptr<AudioRackController*> weak = self_;
    mainQueue_.async([weak, enabled] {
        if (const auto self = weak.lock())
            (*self)->setAudioFXEnabled(enabled);
    });
}

void AudioRackController::applyAudioPreset(model::AudioFXPreset preset) {
    updateSettings([&](model::AudioFXSettings& s) {
        s.applyPreset(preset);
        // Set after applyPreset, so the chain ends up on whatever the preset left in this field.
        if (preset != model::AudioFXPreset::custom)
            s.isEnabled = true;
    });
}

void AudioRackController::resetAudioChain() {
    updateSettings([](model::AudioFXSettings& s) { s = model::AudioFXSettings::makeDefault(); });
}

bool AudioRackController::rowStillNamesTrack(size_t index, const Uuid& trackId, TrackLevel* level) const {
    // A valid index is not enough: after a track is removed or moved it may name a different one,
    // so the id is compared too.
    const std::vector<TrackLevel> levels = editor_.trackLevels();
    if (index >= levels.size() || levels[index].id != trackId)
        return false;
    *level = levels[index];
    return true;
}

void AudioRackController::toggleTrackMute(size_t index, const Uuid& trackId) {
    TrackLevel level;
    if (!rowStillNamesTrack(index, trackId, &level))
        return;
    // Inverts the mute state just read from the project, not the one the row last displayed.
    editor_.setTrackMuted(index, !level.isMuted);
    applyToPreview();
}

void AudioRackController::setTrackVolume(size_t index, const Uuid& trackId, float volume) {
    TrackLevel level;
    if (!rowStillNamesTrack(index, trackId, &level))
        return;
    editor_.setTrackVolume(index, volume);
    applyToPreview();
}

}  // namespace glimra::inspectors
