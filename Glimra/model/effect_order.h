#pragma once

#include <vector>

#include "Glimra/model/effect_segment.h"

// The order in which the editor keeps the project's effect segments after it changes their times.
//
// Thread: any (works on the caller's values).
namespace glimra::editor {

// Start and end times closer than this count as equal in the effect order, seconds.
inline constexpr double kEffectOrderTimeTolerance = 0.0005;

// Sorts in place: by start, then by end (each only when the two differ by more than
// kEffectOrderTimeTolerance), then by layer order (absent counts as 0), then by the identifiers'
// upper-case text. Stable: segments that no rule separates keep their stored order. The tolerance
// makes this no strict weak ordering, so it runs on the editor's pairwise stable sort.
void sortInEffectOrder(std::vector<model::EffectSegment>& segments);

}  // namespace glimra::editor
