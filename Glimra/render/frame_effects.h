#pragma once

// The timed effects that change the whole composed frame at one moment: blur, zoom and pan, shake,
// glitch, vignette, film grain, chromatic aberration, light leak, lens flare, flash, fade to a
// colour and colour flash. Each is a pure function of the segment, the frame time and the picture,
// so a preview and an export of the same frame look the same.
//
// Thread: any; several frames may be processed at once.

#include "Glimra/model/effect_segment.h"
#include "Glimra/render/filter_render_quality.h"
#include "platform/graphics/frame.h"

namespace glimra::render {

// The picture with the segment's effect applied at composition time t (seconds; the segment is
// live at t). Works in place when the picture is not shared. Never fails: an effect that has
// nothing to do (an envelope at or below 0.01, no zoom keyframes, parameters that are not finite)
// hands the picture back as it was. Film-look segments and speed ramps leave the picture alone;
// the quality is accepted for symmetry with the film looks and changes nothing here.
graphics::Frame applyFrameEffect(const model::EffectSegment& segment, graphics::Frame picture, double t,
                                 FilterRenderQuality quality);

}  // namespace glimra::render
