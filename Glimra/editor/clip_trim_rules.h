#pragma once

#include <utility>
#include <vector>

#include "Glimra/model/timeline_project.h"

// How a clip's trims change: the rules that the trim command and the linked clips it carries its
// change to share, and the clip pairs the timeline marks with a transition.
//
// Thread: any (pure functions of values).
namespace glimra::editor {

// At least this much of the source stays shown after a trim, seconds.
inline constexpr double kMinimumShownSource = 0.5;
// Changes of time or trim this small or smaller count as no change, seconds.
inline constexpr double kEditTolerance = 0.0005;

// Sets the clip's trimStart to `candidate` raised to 0 (NaN counts as 0) and then lowered to
// sourceDuration - trimEnd - 0.5, and moves startTime by the change, so the content keeps its place;
// endTime stays. Trims never go negative: when the upper bound is below 0 the result is 0.
void setTrimStart(model::TimelineClip& clip, double candidate);
// Sets trimEnd by the same rule against sourceDuration - trimStart - 0.5, and endTime to the start
// plus the length of the source now shown.
void setTrimEnd(model::TimelineClip& clip, double candidate);

// Carries a trim change to the other clips of a link group: every clip carrying `group`, on any
// track, but the one with `trimmedClipId` gets the same change of trimStart and of trimEnd (each
// only when larger than 0.0005 in magnitude), within its own bounds. Non-finite changes change
// nothing.
void applyLinkedTrim(model::TimelineProject& project, const Uuid& group, const Uuid& trimmedClipId, double startDelta,
                     double endDelta);

// The neighbouring clips of a track, in time order, that meet (less than 0.01 s apart) where the
// later one has an incoming transition.
std::vector<std::pair<model::TimelineClip, model::TimelineClip>> transitionClipPairs(const model::TimelineTrack& track);

}  // namespace glimra::editor
