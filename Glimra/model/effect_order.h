#pragma once

#include <vector>

#include "Glimra/model/effect_segment.h"

// The order of the project's effect segments: the editor keeps it after it changes their times,
// and the repair on load restores it, so a loaded and an edited project order them alike.
//
// Thread: any (works on the caller's values).
namespace glimra::model {

// Start and end times closer than this count as equal in the effect order, seconds.
inline constexpr double kEffectOrderTimeTolerance = 0.0005;

// Sorts in place: by start, then by end (each only when the two differ by more than
// kEffectOrderTimeTolerance), then by layer order (absent counts as 0), then by the identifiers'
// upper-case text. Stable: segments that no rule separates keep their stored order. The tolerance
// makes this no strict weak ordering, so it runs on the pairwise stable sort of stable_sort.h.
void sortInEffectOrder(std::vector<model::EffectSegment>& segments);

}  // namespace glimra::model
