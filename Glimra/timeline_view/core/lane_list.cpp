/*
 * Derives from a project which lanes the timeline stacks, and hashes the project together with the
 * selections, zoom and width into one number. laneList() decides by the same filter test that
 * filterSegments() and nonFilterSegments() split by, so an effect lane is listed exactly when its
 * segments are not empty. A project field that decides a lane or is drawn in one has to be fed to
 * the hash too, or a change of it leaves the version as it was.
 */
#include "Glimra/timeline_view/core/lane_list.h"

#include <algorithm>
#include <string>

#include "Glimra/editor/fingerprint_hasher.h"
#include "Glimra/timeline_view/core/timeline_scale.h"

namespace glimra::timeline_view {

namespace {

using editor::FingerprintHasher;
using model::EffectType;
using model::TrackType;

// The single test that divides the effect segments between the two effect lanes; changing it here
// keeps the lane list and both segment lists in agreement.
bool isFilter(const model::EffectSegment& segment) {
    return segment.effectType == EffectType::filter;
}

// Feeds the tracks in project order, so reordering tracks or clips changes the hash even when
// their contents stay the same.
void hashTracks(FingerprintHasher& h, const std::vector<model::TimelineTrack>& tracks) {
    for (const auto& track : tracks) {
        h.uuid(track.id);
        h.enumeration(track.type);
        h.boolean(track.isMuted);
        h.number(track.volume);
        // The count marks where this track's clips stop and the next track's fields begin.
        h.integer(static_cast<int64_t>(track.clips.size()));
        for (const auto& clip : track.clips) {
            h.uuid(clip.id);
            h.text(clip.sourceURL.path());
            // A text is fed even when the clip has no separate audio source, so the fields after
            // it keep their places in the sequence.
            h.text(clip.audioSourceURL ? clip.audioSourceURL->path() : std::string());
            h.number(clip.startTime);
            h.number(clip.endTime);
            h.number(clip.trimStart);
            h.number(clip.trimEnd);
            h.number(clip.sourceDuration);
            h.optionalEnumeration(clip.transitionIn);
            h.optionalUuid(clip.linkGroupId);
        }
    }
}

// Feeds the contents of the segment lists; contentVersion() has already fed the lengths of the
// first four, which mark where one list ends and the next begins.
void hashSegments(FingerprintHasher& h, const model::TimelineProject& project) {
    for (const auto& keyframe : project.sideBySideRatioKeyframes)
        feed(h, keyframe);
    for (const auto& transition : project.layoutTransitions)
        feed(h, transition);
    for (const auto& segment : project.pipSegments)
        feed(h, segment);
    for (const auto& segment : project.effectSegments)
        feed(h, segment);
    // laneList() drops the zoom lane when this is off, even though the keyframes stay the same, so
    // the switch has to count by itself.
    h.boolean(project.autoZoomEnabled);
    feed(h, project.zoomKeyframes);
}

}  // namespace

std::vector<model::EffectSegment> filterSegments(const model::TimelineProject& project) {
    std::vector<model::EffectSegment> out;
    std::copy_if(project.effectSegments.begin(), project.effectSegments.end(), std::back_inserter(out), isFilter);
    return out;
}

std::vector<model::EffectSegment> nonFilterSegments(const model::TimelineProject& project) {
    std::vector<model::EffectSegment> out;
    std::copy_if(project.effectSegments.begin(), project.effectSegments.end(), std::back_inserter(out),
                 [](const auto& segment) { return !isFilter(segment); });
    return out;
}

std::vector<LaneSpec> laneList(const model::TimelineProject& project) {
    std::vector<LaneSpec> lanes;
    const auto& effects = project.effectSegments;
    if (std::any_of(effects.begin(), effects.end(), isFilter))
        lanes.push_back({LaneKind::filters, kOverlayTrackHeight});
    // all_of is true for an empty list, so a project without effect segments gets no effects lane.
    if (!std::all_of(effects.begin(), effects.end(), isFilter)) {
        lanes.push_back({LaneKind::effects, kOverlayTrackHeight});
    }
    if (project.autoZoomEnabled && !project.zoomKeyframes.empty()) {
        lanes.push_back({LaneKind::autoZoom, kOverlayTrackHeight});
    }
    if (!project.layoutTransitions.empty())
        lanes.push_back({LaneKind::layoutTransitions, kOverlayTrackHeight});
    if (project.sideBySideRatioAutomationEnabled && !project.sideBySideRatioKeyframes.empty()) {
        lanes.push_back({LaneKind::cameraSize, kOverlayTrackHeight});
    }
    if (!project.pipSegments.empty())
        lanes.push_back({LaneKind::pictureInPicture, kOverlayTrackHeight});
    // A track gets its lane here even while it holds no clips. Primary tracks are passed over so
    // that theirs can come below: tracks in the order primary P, then A and B of other types, give
    // the lanes A, B, P.
    for (const auto& track : project.tracks) {
        if (track.type != TrackType::primary)
            lanes.push_back({LaneKind::clips, kOverlayTrackHeight, track.id});
    }
    const auto primary = std::find_if(project.tracks.begin(), project.tracks.end(),
                                      [](const auto& track) { return track.type == TrackType::primary; });
    if (primary != project.tracks.end())
        lanes.push_back({LaneKind::clips, kPrimaryTrackHeight, primary->id});
    lanes.push_back({LaneKind::audio, kAudioTrackHeight});
    lanes.push_back({LaneKind::ruler, kRulerHeight});
    return lanes;
}

uint64_t contentVersion(const model::TimelineProject& project, const Selections& selections, double zoomLevel,
                        double viewWidth) {
    FingerprintHasher h;
    h.number(safeDuration(project.duration()));
    h.integer(static_cast<int64_t>(project.tracks.size()));
    h.integer(static_cast<int64_t>(project.effectSegments.size()));
    h.integer(static_cast<int64_t>(project.pipSegments.size()));
    h.integer(static_cast<int64_t>(project.layoutTransitions.size()));
    h.boolean(project.sideBySideRatioAutomationEnabled);
    h.integer(static_cast<int64_t>(project.sideBySideRatioKeyframes.size()));
    h.number(zoomLevel);
    // The width counts as a whole number, so 800.2 and 800.4 give the same version.
    h.integer(saturatingInt(viewWidth, 0));
    h.optionalUuid(selections.clip);
    h.optionalUuid(selections.pipSegment);
    h.optionalUuid(selections.effectSegment);
    h.optionalUuid(selections.layoutTransition);
    hashTracks(h, project.tracks);
    hashSegments(h, project);
    return static_cast<uint64_t>(h.finish());
}

}  // namespace glimra::timeline_view
