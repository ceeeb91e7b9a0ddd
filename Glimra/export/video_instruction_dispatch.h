#pragma once

// Picks the layer-instruction plan of an export that uses neither the compositor plan nor the clip
// transitions: layout transitions (with a screen track) win over the arrangement; otherwise the
// arrangement decides (full frame, side by side, stacked; the camera alone without a screen track),
// and picture-in-picture segments (overlay on, segments present, a screen track) replace the
// arrangement's plan. With layout transitions the picture-in-picture segments take their own spans
// and the transitions' plan the rest.
//
// Thread: any (pure functions of their arguments).

#include <vector>

#include "Glimra/model/geometry.h"
#include "Glimra/model/timeline_project.h"
#include "platform/composition/composition.h"
#include "platform/composition/video_composition.h"

namespace glimra::exporter {

// `screen` may be null (no secondary video track).
std::vector<composition::VideoInstruction> buildVideoInstructions(const model::TimelineProject& project,
                                                                  const composition::CompositionTrack& camera,
                                                                  const composition::CompositionTrack* screen,
                                                                  const MediaTime& duration, model::Size renderSize);

}  // namespace glimra::exporter
