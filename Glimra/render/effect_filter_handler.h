#pragma once

// The per-frame filter of compositions without the custom compositor (exports and the live
// preview): the project's film look, then, in stored order, each effect segment active at the
// frame's time (start <= t < end): a filter segment applies the catalogue look it names at its own
// intensity; every other segment draws its frame effect over the whole frame as the compositor
// does (a blur segment blurs with a Gaussian of standard deviation blurIntensity held to 0 ... 100,
// edges extended; a zoom-and-pan segment fills the frame with its window of the moment; a speed
// ramp leaves the picture alone).
//
// Thread: any; the handler reads only what it captured and may run for several frames at once.

#include <optional>
#include <vector>

#include "Glimra/model/effect_segment.h"
#include "Glimra/render/cinematic_filter.h"
#include "Glimra/render/filter_render_quality.h"
#include "platform/composition/video_composition.h"

namespace glimra::render {

// The handler for a look (none: no look) at an intensity and the segments, for the quality.
// Frames keep their size; a frame with nothing to apply comes back untouched.
composition::FrameFilterHandler makeEffectFilterHandler(const std::optional<CinematicFilter>& filter, float intensity,
                                                        std::vector<model::EffectSegment> effects,
                                                        FilterRenderQuality quality);

}  // namespace glimra::render
