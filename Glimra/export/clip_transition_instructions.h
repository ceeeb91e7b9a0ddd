#pragma once

// The layer-instruction plan of a camera track whose clips carry transitions from the clip before.
// The clips alternate between two composition tracks (even places on A, odd on B), each filled into
// the whole frame. A clip's plain span shows its own track; a transition span at the start of a
// clip shows the previous clip's track over the incoming one, with the style's opacity and
// transform ramps. The plan tiles 0 to the duration: a plain span ends where the next clip starts,
// a transition span is cut at the incoming clip's end, and time that no clip covers is black.
//
// Thread: any (pure functions of their arguments).

#include <optional>
#include <vector>

#include "Glimra/model/geometry.h"
#include "Glimra/model/timeline_track.h"
#include "platform/composition/composition.h"
#include "platform/composition/video_composition.h"

namespace glimra::exporter {

// The length of a clip transition, seconds: crossfade 0.3, slides 0.25, zoom 0.2; 0 for a cut or
// none.
double clipTransitionDuration(std::optional<model::TransitionType> transition);

// Clips are taken in start order (stable; they need not come sorted). Empty for a duration of 0.
std::vector<composition::VideoInstruction> buildClipTransitionInstructions(
    const composition::CompositionTrack& trackA, const composition::CompositionTrack& trackB,
    const std::vector<model::TimelineClip>& clips, model::Size renderSize, const MediaTime& duration);

}  // namespace glimra::exporter
