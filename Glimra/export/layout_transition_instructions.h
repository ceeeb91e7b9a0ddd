#pragma once

// The layer-instruction plan of a project with layout transitions: the timeline is cut into static
// spans, in which one layout state holds, and the transitions' own instructions (by style), so that
// the list tiles 0 to the duration. The first static span shows the project's start state (its
// transition start layout, else its base layout without picture in picture); after each transition
// its to state holds. Transitions are taken as the model normalises them: sorted, inside the
// project, none overlapping the one before.
//
// Thread: any (pure functions of their arguments).

#include <vector>

#include "Glimra/export/layout_transition_styles.h"

namespace glimra::exporter {

// The state before the first transition.
model::LayoutState transitionStartState(const model::TimelineProject& project);

// One instruction over [start, end) placing both tracks in the state: aspect fill in fullscreen
// states, aspect fit in the two-panel ones.
composition::VideoInstruction staticSpanInstruction(const model::TimelineProject& project,
                                                    const TransitionTracks& tracks, const model::LayoutState& state,
                                                    const MediaTime& start, const MediaTime& end,
                                                    model::Size renderSize);

// The whole plan; empty for a duration of 0. A transition whose end, cut at the project's end, does
// not lie after its start is left out.
std::vector<composition::VideoInstruction> buildTransitionTimelineInstructions(const model::TimelineProject& project,
                                                                               const TransitionTracks& tracks,
                                                                               const MediaTime& duration,
                                                                               model::Size renderSize);

}  // namespace glimra::exporter
