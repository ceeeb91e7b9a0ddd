/*
 * Carries the audio rack's reads and writes to the editor's published project. Each write copies
 * the whole project, changes one setting in the copy and sets it back, so the stream's subscribers
 * receive a complete project. Tracks are addressed by their position in the project, the same
 * order trackLevels returns, so an index holds only while the track list is unchanged.
 */
#include "Glimra/inspectors/core/editor_audio_rack_port.h"

#include <utility>

namespace glimra::inspectors {

std::optional<model::AudioFXSettings> EditorAudioRackPort::audioFX() const {
    return editor_.project().value().audioFX;
}

std::vector<TrackLevel> EditorAudioRackPort::trackLevels() const {
    std::vector<TrackLevel> levels;
    for (const model::TimelineTrack& track : editor_.project().value().tracks)
        levels.push_back({track.id, track.type, track.isMuted, track.volume});
    return levels;
}

void EditorAudioRackPort::setAudioFX(const model::AudioFXSettings& settings) {
    model::TimelineProject project = editor_.project().value();
    project.audioFX = settings;
    editor_.project().set(std::move(project));
}

void EditorAudioRackPort::setTrackMuted(size_t index, bool muted) {
    model::TimelineProject project = editor_.project().value();
    // An index past the last track returns before the set, so nothing is published.
    if (index >= project.tracks.size())
        return;
    project.tracks[index].isMuted = muted;
    editor_.project().set(std::move(project));
}

void EditorAudioRackPort::setTrackVolume(size_t index, float volume) {
    model::TimelineProject project = editor_.project().value();
    if (index >= project.tracks.size())
        return;
    project.tracks[index].volume = volume;
    editor_.project().set(std::move(project));
}

dispatch::Subscription EditorAudioRackPort::observeProject(std::function<void()> onChange) {
    return editor_.project().subscribe([onChange = std::move(onChange)](const model::TimelineProject&) { onChange(); });
}

}  // namespace glimra::inspectors
