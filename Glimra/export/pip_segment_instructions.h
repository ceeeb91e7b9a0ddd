#pragma once

// The layer-instruction plan of picture-in-picture segments: the camera fills the frame outside them,
// and during each segment the other source is shown in the segment's overlay rect on top of its main
// one, as the preview plays them (preview::pipSegmentSpans): entering and leaving by the segment's
// transitions, clipped to the rect with the look's rounded corners and lined with its border.
// Segments are taken in start order and cut to the time the ones before left free and to the
// duration; what is left empty is skipped, and the time between segments shows the camera alone.
//
// Thread: any (pure functions of their arguments).

#include <vector>

#include "Glimra/model/geometry.h"
#include "Glimra/model/pip.h"
#include "Glimra/model/timeline_project.h"
#include "platform/composition/composition.h"
#include "platform/composition/video_composition.h"

namespace glimra::exporter {

// The length of a segment's entrance or exit, seconds (0 for cut).
double pipTransitionDuration(model::PiPTransition transition);

// The overlay rect of a segment's look in the render size; an origin that is not a number is put
// at the far edge.
model::Rect pipOverlayRect(const model::PiPConfig& config, model::Size renderSize);

// The screen track covering the overlay rect.
media::AffineTransform pipOverlayTransform(const composition::CompositionTrack& screen, const model::Rect& overlay);

// The segments' own instructions, in start order: each cut to the time the ones before left free
// and to the duration (empty ones left out), the segment's main source filling the frame (the
// camera for a primary main track, else the screen) and the other in the overlay rect.
std::vector<composition::VideoInstruction> buildPiPSegmentSpans(const model::TimelineProject& project,
                                                                const composition::CompositionTrack& camera,
                                                                const composition::CompositionTrack& screen,
                                                                const MediaTime& duration, model::Size renderSize);

// The spans above, and the camera alone between them. Never empty: without segments (or with none left) one camera
// instruction over 0 to the duration.
std::vector<composition::VideoInstruction> buildPiPSegmentInstructions(const model::TimelineProject& project,
                                                                       const composition::CompositionTrack& camera,
                                                                       const composition::CompositionTrack& screen,
                                                                       const MediaTime& duration,
                                                                       model::Size renderSize);

}  // namespace glimra::exporter
