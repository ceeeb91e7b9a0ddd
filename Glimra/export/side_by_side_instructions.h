#pragma once

// The layer-instruction plan of the side-by-side arrangement: the frame is split into a left and a
// right panel of full height, the camera's share of the width following the camera-size curve. One
// instruction per stretch between neighbouring keyframe times, in which each panel's transform
// ramps from its fit at the stretch's start to its fit at its end; a panel that shrinks to nothing
// fades out, one that grows from nothing fades in. No margins, gaps, corners or shadows.
//
// Thread: any (pure functions of their arguments).

#include <vector>

#include "Glimra/model/geometry.h"
#include "Glimra/model/timeline_project.h"
#include "platform/composition/composition.h"
#include "platform/composition/video_composition.h"

namespace glimra::exporter {

// The times the plan is split at: 0, the end and (with automation on) every keyframe time held to
// 0 ... the end, sorted, a time within 0.0005 s after the one kept before it dropped; the end
// always closes the list. Fewer than two times: 0 and the end.
std::vector<double> sideBySideSplitTimes(const model::TimelineProject& project, double totalSeconds);

// The stack order puts the camera on the left (cameraOnTop) or on the right. Empty for a duration
// of 0.0001 s or less.
std::vector<composition::VideoInstruction> buildSideBySideInstructions(const model::TimelineProject& project,
                                                                       const composition::CompositionTrack& camera,
                                                                       const composition::CompositionTrack& screen,
                                                                       const MediaTime& duration,
                                                                       model::Size renderSize);

}  // namespace glimra::exporter
