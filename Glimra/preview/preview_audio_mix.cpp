/*
 * Builds the mix input of one composition audio track from its timeline track's settings and the
 * project's audio effects.
 */
#include "Glimra/preview/preview_audio_mix.h"

#include "Glimra/preview/audio_fx_tap.h"

namespace glimra::preview {

composition::AudioMixInput trackAudioMixInput(composition::TrackId audioTrack, const model::TimelineTrack& track,
                                              const model::TimelineProject& project) {
    composition::AudioMixInput input;
    input.trackId = audioTrack;
    input.volume.setValue(track.isMuted ? 0.0f : track.volume, MediaTime::zero());
    // The effects go by the timeline track's id, not the composition's id set above.
    input.tap = makeTrackPreviewTap(project.audioFX, track.id);
    return input;
}

}  // namespace glimra::preview
