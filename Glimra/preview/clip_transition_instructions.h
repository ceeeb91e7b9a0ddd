#pragma once

// The layer-instruction plan of a camera track whose clips carry transitions from the clip before.
// The clips alternate between two composition tracks (even places on A, odd on B), each filled into
// the whole frame. A clip's plain span shows its own track; a transition span at the start of a
// clip shows the previous clip's track over the incoming one, with the style's opacity and
// transform ramps. The plan tiles 0 to the duration: a plain span ends where the next clip starts,
// a transition span is cut at the incoming clip's end, and time that no clip covers is black.
//
// The ramp lies at the start of the incoming clip, so the outgoing clip's picture goes on past its
// end: its track carries the pictures its file holds after the shown part, and where the file has
// none the reader holds its last picture. Only the picture goes on; the sound ends with the clip.
// The export and the preview both lay the clips and draw the plan so.
//
// Thread: any (pure functions of their arguments).

#include <optional>
#include <vector>

#include "Glimra/model/geometry.h"
#include "Glimra/model/timeline_track.h"
#include "Glimra/model/video_layout.h"
#include "platform/composition/composition.h"
#include "platform/composition/video_composition.h"

namespace glimra::preview {

// The length of a clip transition, seconds: crossfade 0.3, slides 0.25, zoom 0.2; 0 for a cut or
// none.
double clipTransitionDuration(std::optional<model::TransitionType> transition);

// Whether a track's clips are played with their transitions: in a full-frame arrangement, two clips
// or more of which at least one carries a transition in.
bool joinsClipsByTransitions(model::Arrangement arrangement, const std::vector<model::TimelineClip>& clips);

// How far the picture of each clip runs on its track, timeline seconds, for clips in start order:
// its end, or where the next clip comes in by a ramp and starts no later than 0.01 s after that
// end, the end of the ramp when that is later (the ramp is cut at the next clip's end).
std::vector<double> clipPictureEnds(const std::vector<model::TimelineClip>& sortedClips);

// Clips are taken in start order (stable; they need not come sorted). Empty for a duration of 0.
std::vector<composition::VideoInstruction> buildClipTransitionInstructions(
    const composition::CompositionTrack& trackA, const composition::CompositionTrack& trackB,
    const std::vector<model::TimelineClip>& clips, model::Size renderSize, const MediaTime& duration);

}  // namespace glimra::preview
