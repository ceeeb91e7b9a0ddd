/*
 * Each function walks the vectors it is given from front to back and keeps no state, so stored
 * order decides which match wins, and an empty list gives an empty or false answer.
 */
#include "Glimra/editor/track_queries.h"

#include <algorithm>

namespace glimra::editor {

// The result is a pair of positions, so it holds only until a track or clip at or before it is
// added, removed or reordered.
std::optional<ClipPlace> firstClipWithId(const std::vector<model::TimelineTrack>& tracks, Uuid id) {
    for (size_t t = 0; t < tracks.size(); ++t) {
        const auto& clips = tracks[t].clips;
        for (size_t c = 0; c < clips.size(); ++c)
            if (clips[c].id == id)
                return ClipPlace{t, c};
    }
    return std::nullopt;
}

bool anyHasTransitionIn(const std::vector<model::TimelineClip>& clips) {
    return std::any_of(clips.begin(), clips.end(), [](const model::TimelineClip& c) { return c.transitionIn; });
}

// The result is a copy of the whole track with its clips, so changing it does not change the
// project.
std::optional<model::TimelineTrack> firstPrimary(const std::vector<model::TimelineTrack>& tracks) {
    for (const model::TimelineTrack& track : tracks)
        if (track.type == model::TrackType::primary)
            return track;
    return std::nullopt;
}

std::optional<model::TimelineTrack> firstSecondaryOrScreen(const std::vector<model::TimelineTrack>& tracks) {
    for (const model::TimelineTrack& track : tracks)
        if (track.type == model::TrackType::secondary || track.type == model::TrackType::screen)
            return track;
    return std::nullopt;
}

std::vector<std::string> summaryLines(const std::vector<model::TimelineTrack>& tracks) {
    std::vector<std::string> lines;
    for (const model::TimelineTrack& track : tracks)
        lines.push_back(std::string(enumToString(track.type)) + "(" + std::to_string(track.clips.size()) + " clips)");
    return lines;
}

}  // namespace glimra::editor
