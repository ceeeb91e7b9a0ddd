#pragma once

#include <string>

#include "Glimra/model/effect_segment.h"

// The name an effect block shows: a filter layer's film look by its catalogue name ("Filter" when
// it has none or the catalogue lacks it), a blur by its kind ("Pixelate Blur"), every other type by
// its title. Thread: any.
namespace glimra::timeline_view {

std::string effectSegmentTitle(const model::EffectSegment& segment);

}  // namespace glimra::timeline_view
