#pragma once

// Draws one output frame of a multi-track instruction: the background, then every track layer in
// its rectangle (fit or fill, rounded corners, optional drop shadow, opacity), the film look and
// the film-look segments on the filter-target layer, and last the other timed effects over the
// whole frame.
//
// Thread: any; several frames may be drawn at once (the shadow cache is internally locked).

#include <map>

#include "Glimra/render/background_cache.h"
#include "Glimra/render/multi_track_instruction.h"
#include "Glimra/render/panel_shadow.h"
#include "platform/composition/composition.h"
#include "platform/foundation/media_time.h"
#include "platform/foundation/result.h"
#include "platform/graphics/frame.h"

namespace glimra::render {

// What drawing keeps from one frame to the next: the shadow masks and the still backgrounds. One
// per compositor, shared by the frames it draws at once.
struct FrameCaches {
    PanelShadowCache shadows;
    BackgroundCache backgrounds;
};

// The layers of one frame as drawn: rectangles held to the canvas, radii and opacities held to
// their ranges, in drawing order (largest first; within half a square pixel by track ID, then by
// position).
std::vector<GlimraMultiTrackInstruction::TrackLayer> cleanedLayers(
    const std::vector<GlimraMultiTrackInstruction::TrackLayer>& layers, int width, int height);

// The track chosen to take the film look when no visible layer is marked for it: the first
// visible layer's, when the instruction has a film look or a film-look segment. Nothing otherwise.
std::optional<composition::TrackId> fallbackFilterTarget(
    const GlimraMultiTrackInstruction& instruction, const std::vector<GlimraMultiTrackInstruction::TrackLayer>& sorted);

// Draws the frame at `time` into `output`, a fresh buffer of the canvas size whose contents are
// undefined (a null frame when none could be had). `sources` holds the frame of every track that
// has one at this time, each through its placement in `placements` (see
// composition::CompositorRequest::placements) before its layer's track transform. Returns the finished frame (which may
// be another buffer than `output` when a whole-frame effect makes a new picture), or error -2 when there is no output
// buffer and -3 when no drawing context can be made over it. Missing frames and empty layers are not errors.
Result<graphics::Frame> renderMultiTrackFrame(
    const GlimraMultiTrackInstruction& instruction, const MediaTime& time,
    const std::map<composition::TrackId, graphics::Frame>& sources, graphics::Frame output, FrameCaches& caches,
    const std::map<composition::TrackId, media::AffineTransform>& placements = {});

}  // namespace glimra::render
