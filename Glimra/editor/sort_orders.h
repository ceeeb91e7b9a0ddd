#pragma once

#include <string>
#include <vector>

#include "Glimra/model/caption_segment.h"
#include "Glimra/model/layout_transition.h"
#include "Glimra/model/pip.h"
#include "Glimra/model/stable_sort.h"
#include "Glimra/model/switch_point.h"
#include "Glimra/model/timeline_track.h"

// The time orders of the editor's lists. Every one is stable: elements that the order does not
// separate keep their stored order. All but the normalised camera-size order compare with a strict
// less-than on one key, so an element with a NaN key stays where the merge leaves it.
//
// Thread: any (works on the caller's values).
namespace glimra::editor {

void sortByTime(std::vector<model::SideBySideCameraSizeKeyframe>& keyframes);
void sortByTime(std::vector<model::LayoutTransitionSegment>& transitions);
void sortByTime(std::vector<model::SwitchPoint>& points);
void sortByStartTime(std::vector<model::PiPSegment>& segments);
void sortByStartTime(std::vector<model::CaptionSegment>& segments);
void sortByStartTime(std::vector<model::CaptionWord>& words);
void sortByStartTime(std::vector<model::TimelineClip>& clips);

// The camera-size keyframes as the editor keeps them normalised: by time, except that keyframes at
// most 0.0005 s apart go by their identifiers' text, so the result does not depend on stored order.
void sortNormalizedCameraSizeKeyframes(std::vector<model::SideBySideCameraSizeKeyframe>& keyframes);

// The takes of a recording by their number (anything with an integer `index`).
template <typename Take>
void sortByIndex(std::vector<Take>& takes) {
    model::stableSort(takes, [](const Take& a, const Take& b) { return a.index < b.index; });
}

}  // namespace glimra::editor
