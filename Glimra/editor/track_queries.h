#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Glimra/model/timeline_track.h"
#include "platform/foundation/uuid.h"

// Questions the editor and the exporter ask of a project's tracks and clips.
//
// Thread: any (pure functions of values).
namespace glimra::editor {

// Where a clip sits: its track's index and its index among that track's clips.
struct ClipPlace {
    size_t track = 0;
    size_t clip = 0;

    bool operator==(const ClipPlace&) const = default;
};

// The first clip with this identifier, searching the tracks in order and each track's clips in
// stored order.
std::optional<ClipPlace> firstClipWithId(const std::vector<model::TimelineTrack>& tracks, Uuid id);

// Whether at least one clip has an incoming transition.
bool anyHasTransitionIn(const std::vector<model::TimelineClip>& clips);
// The first primary track.
std::optional<model::TimelineTrack> firstPrimary(const std::vector<model::TimelineTrack>& tracks);
// The first secondary or screen track.
std::optional<model::TimelineTrack> firstSecondaryOrScreen(const std::vector<model::TimelineTrack>& tracks);
// One line per track: its type's stored name and the number of its clips, as "Primary(3 clips)".
std::vector<std::string> summaryLines(const std::vector<model::TimelineTrack>& tracks);

}  // namespace glimra::editor
