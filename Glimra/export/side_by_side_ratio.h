#pragma once

#include <vector>

#include "Glimra/model/layout_transition.h"
#include "Glimra/model/timeline_project.h"

// The camera's share of the side-by-side width as an export lays it out, from the exporter's copy of
// the project: its fixed layout ratio, or its camera-size keyframes when their automation is on. The
// export's instruction builders ask it at the start and at the end of each span they lay out.
//
// Thread: any (pure functions of the project).
namespace glimra::exporter {

// One copy of every stored keyframe, its time held to 0 ... the project's duration and its ratio to
// 0.1 ... 1.0, sorted by time; keyframes at equal times keep their stored order.
std::vector<model::SideBySideCameraSizeKeyframe> normalizedSideBySideKeyframes(const model::TimelineProject& project);

// The share in force at `time` (seconds on the project timeline), always within 0.1 ... 1.0: the
// clamped layout ratio when automation is off or there are no keyframes; otherwise the keyframes'
// curve (the first one's ratio before it, the last one's after it, linear in between).
double sideBySideRatio(const model::TimelineProject& project, double time);

}  // namespace glimra::exporter
