#pragma once

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/inspectors/core/audio_rack_ports.h"

// The audio rack's view of the open project's editor. The rack's writes go straight into the
// editor's published project: they record no undo step and leave the project's edited mark alone;
// the autosave follows the project stream.
//
// Thread: main.
namespace glimra::inspectors {

class EditorAudioRackPort final : public AudioRackEditor {
public:
    // The editor must outlive the port.
    explicit EditorAudioRackPort(editor::TimelineEditor& editor) : editor_(editor) {}

    std::optional<model::AudioFXSettings> audioFX() const override;
    std::vector<TrackLevel> trackLevels() const override;
    void setAudioFX(const model::AudioFXSettings& settings) override;
    void setTrackMuted(size_t index, bool muted) override;
    void setTrackVolume(size_t index, float volume) override;
    dispatch::Subscription observeProject(std::function<void()> onChange) override;

private:
    editor::TimelineEditor& editor_;
};

}  // namespace glimra::inspectors
