#pragma once

// How one timeline track's sound enters the preview's audio mix: its volume (0 while muted) from
// the start, and the voice chain's tap when the track's chain is on, else a tap that only meters
// it. A full build and the audio hot swap make their inputs here, so a hot swap sounds like a
// rebuild of the same project.
//
// Thread: any (the tap is new on every call).

#include "Glimra/model/timeline_project.h"
#include "platform/composition/audio_mix.h"

namespace glimra::preview {

composition::AudioMixInput trackAudioMixInput(composition::TrackId audioTrack, const model::TimelineTrack& track,
                                              const model::TimelineProject& project);

}  // namespace glimra::preview
