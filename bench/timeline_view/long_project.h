/*
 * Builds the project in memory from fixed arithmetic, so its times are the same on every run and
 * only the random ids differ. Tracks come first, then zoom keyframes, then addLaneContent, which
 * gives the clips their real sound file.
 */
#pragma once

// The timeline benchmarks' project: 60 minutes, 500 clips on three tracks (some with transitions,
// some linked), 400 zoom keyframes and every lane filled (lane_content.h).

#include <string>

#include "Glimra/model/timeline_project.h"
#include "bench/timeline_view/lane_content.h"
#include "platform/foundation/uuid.h"

namespace glimra::bench {

inline model::TimelineProject longProject() {
    model::TimelineProject project = model::TimelineProject::makeNew("Bench");
    const model::TrackType types[] = {model::TrackType::primary, model::TrackType::screen, model::TrackType::secondary};
    const int perTrack[] = {200, 150, 150};
    for (int t = 0; t < 3; ++t) {
        model::TimelineTrack track;
        track.type = types[t];
        // Clips share the hour evenly: 18 seconds each on the first track, 24 on the other two.
        const double span = 3600.0 / perTrack[t];
        for (int i = 0; i < perTrack[t]; ++i) {
            model::TimelineClip clip;
            clip.sourceURL = model::Url::fileUrl("/media/take " + std::to_string(i) + ".mov");
            clip.startTime = i * span;
            // The half-second gap before the next clip equals trimEnd, so the length on the
            // timeline matches the trimmed source: 18 - 0.5 = 17.5.
            clip.endTime = (i + 1) * span - 0.5;
            clip.sourceDuration = span;
            clip.trimEnd = 0.5;
            if (i % 4 == 1)
                clip.transitionIn = model::TransitionType::crossfade;
            if (i % 7 == 0)
                clip.linkGroupId = Uuid::random();
            track.clips.push_back(clip);
        }
        project.tracks.push_back(track);
    }
    project.autoZoomEnabled = true;
    for (int i = 0; i < 400; ++i) {
        model::ZoomPanKeyframe keyframe;
        keyframe.time = i * 9.0;
        keyframe.rect.size = {i % 2 ? 0.5 : 1.0, i % 2 ? 0.5 : 1.0};
        project.zoomKeyframes.push_back(keyframe);
    }
    // Must follow the track loop, because it replaces the sourceURL of the clips it finds.
    addLaneContent(project);
    return project;
}

}  // namespace glimra::bench
