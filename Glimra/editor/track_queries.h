#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Glimra/model/timeline_track.h"

// Questions the exporter asks of a project's tracks and clips when an export starts.
//
// Thread: any (pure functions of values).
namespace glimra::editor {

// Whether at least one clip has an incoming transition.
bool anyHasTransitionIn(const std::vector<model::TimelineClip>& clips);
// The first primary track.
std::optional<model::TimelineTrack> firstPrimary(const std::vector<model::TimelineTrack>& tracks);
// The first secondary or screen track.
std::optional<model::TimelineTrack> firstSecondaryOrScreen(const std::vector<model::TimelineTrack>& tracks);
// One line per track: its type's stored name and the number of its clips, as "Primary(3 clips)".
std::vector<std::string> summaryLines(const std::vector<model::TimelineTrack>& tracks);

}  // namespace glimra::editor
