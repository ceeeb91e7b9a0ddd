#pragma once

// The layer-instruction plans of the plain arrangements: the camera alone filling the frame, the
// camera alone filling a stacked (portrait) frame with the crop alignment deciding which part shows,
// and the screen and the camera stacked in two bands. Each covers 0 to the duration with one
// instruction; the panels carry no corners, borders or shadows, and the area around them is black.
//
// Thread: any (pure functions of their arguments).

#include <vector>

#include "Glimra/model/geometry.h"
#include "Glimra/model/timeline_project.h"
#include "platform/composition/composition.h"
#include "platform/composition/video_composition.h"

namespace glimra::exporter {

// The track filling the render size over the range (its fill transform set at the range's start,
// opacity left at 1).
composition::VideoInstruction singleTrackInstruction(const composition::CompositionTrack& track,
                                                     const MediaTimeRange& range, model::Size renderSize);

// The camera covering the whole frame, moved sideways by the layout's crop alignment (left edge,
// middle or right edge) and centred vertically. An empty display size leaves the preferred
// transform alone.
std::vector<composition::VideoInstruction> buildStackedSingleTrackInstructions(
    const model::TimelineProject& project, const composition::CompositionTrack& camera, const MediaTime& duration,
    model::Size renderSize);

// The screen and the camera fitted into the stacked layout's two panels, where the preview and the
// compositor put them (preview::panelRects: a margin of 4 % of the width all round, a gap of 2 % of
// the height; the stack ratio, held to 0.2 ... 0.8, is the screen's share of the height and the
// stack order puts the screen or the camera on top). The lower panel's layer is listed first.
std::vector<composition::VideoInstruction> buildStackedInstructions(const model::TimelineProject& project,
                                                                    const composition::CompositionTrack& camera,
                                                                    const composition::CompositionTrack& screen,
                                                                    const MediaTime& duration, model::Size renderSize);

}  // namespace glimra::exporter
