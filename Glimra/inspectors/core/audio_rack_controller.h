#pragma once

#include <cstddef>
#include <memory>

#include "Glimra/inspectors/core/audio_rack_ports.h"
#include "Glimra/inspectors/core/rack_knobs.h"
#include "Glimra/model/audio_fx_settings.h"
#include "platform/dispatch/dispatcher.h"

// Every change the audio rack makes to the project: the voice-chain setters and the two track
// setters. Each reads the editor's current project afresh, writes it directly (no undo step) and
// applies the change to the preview's sound at once by a hot swap of its audio mix; only when the
// swap fails is an audio-mix rebuild requested, in a task on the main queue that runs after the
// event being handled.
//
// Thread: main. Created, used and destroyed on the main thread.
namespace glimra::inspectors {

class AudioRackController {
public:
    // The editor, the preview and the main queue must outlive the controller. Tasks it has posted
    // and that run after it is gone do nothing.
    AudioRackController(AudioRackEditor& editor, AudioRackPreview& preview, dispatch::Queue& mainQueue);
    ~AudioRackController();
    AudioRackController(const AudioRackController&) = delete;
    AudioRackController& operator=(const AudioRackController&) = delete;

    // The settings in force: the project's, or the default settings when it has none.
    model::AudioFXSettings settings() const;
    std::vector<TrackLevel> trackLevels() const { return editor_.trackLevels(); }
    AudioRackEditor& editor() { return editor_; }

    // A knob's write: the field narrowed to a float, unclamped, and the preset set to custom.
    void setKnob(RackKnob knob, double value);
    void setInputTrim(double value) { setKnob(RackKnob::inputTrim, value); }
    void setHighPass(double value) { setKnob(RackKnob::highPass, value); }
    void setLowGain(double value) { setKnob(RackKnob::lowGain, value); }
    void setLowFrequency(double value) { setKnob(RackKnob::lowFrequency, value); }
    void setMidGain(double value) { setKnob(RackKnob::midGain, value); }
    void setMidFrequency(double value) { setKnob(RackKnob::midFrequency, value); }
    void setMidQ(double value) { setKnob(RackKnob::midQ, value); }
    void setHighGain(double value) { setKnob(RackKnob::highGain, value); }
    void setHighFrequency(double value) { setKnob(RackKnob::highFrequency, value); }
    void setCompressorThreshold(double value) { setKnob(RackKnob::compressorThreshold, value); }
    void setCompressorRatio(double value) { setKnob(RackKnob::compressorRatio, value); }
    void setCompressorAttack(double value) { setKnob(RackKnob::compressorAttack, value); }
    void setCompressorRelease(double value) { setKnob(RackKnob::compressorRelease, value); }
    void setCompressorKnee(double value) { setKnob(RackKnob::compressorKnee, value); }
    void setCompressorMix(double value) { setKnob(RackKnob::compressorMix, value); }
    void setCompressorMakeup(double value) { setKnob(RackKnob::compressorMakeup, value); }
    void setChainBlend(double value) { setKnob(RackKnob::chainBlend, value); }
    void setOutputGain(double value) { setKnob(RackKnob::outputGain, value); }

    // Switches the chain on or off; the preset and the values stay.
    void setAudioFXEnabled(bool enabled);
    // The switch's path: the write runs in a main-queue task, after the event that caused it.
    void postAudioFXEnabled(bool enabled);
    // A named preset loads its values and switches the chain on; custom only changes the preset.
    void applyAudioPreset(model::AudioFXPreset preset);
    // Stores the default settings (chain off, custom, no per-track overrides).
    void resetAudioChain();

    // The track setters of one Track Levels row. Nothing changes when `index` no longer names a
    // track, or names another track than `trackId` (the row's).
    void toggleTrackMute(size_t index, const Uuid& trackId);
    void setTrackVolume(size_t index, const Uuid& trackId, float volume);

private:
    template <typename Change>
    void updateSettings(Change change);
    bool rowStillNamesTrack(size_t index, const Uuid& trackId, TrackLevel* level) const;
    void applyToPreview();

    AudioRackEditor& editor_;
    AudioRackPreview& preview_;
    dispatch::Queue& mainQueue_;
    std::shared_ptr<AudioRackController*> self_;  // posted tasks hold it weakly
};

}  // namespace glimra::inspectors
