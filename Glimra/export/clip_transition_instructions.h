#pragma once

// The plan of a camera track whose clips carry transitions, which the preview draws too: see
// preview/clip_transition_instructions.h.
//
// Thread: any (pure functions of their arguments).

#include "Glimra/preview/clip_transition_instructions.h"

namespace glimra::exporter {

using preview::buildClipTransitionInstructions;
using preview::clipTransitionDuration;

}  // namespace glimra::exporter
