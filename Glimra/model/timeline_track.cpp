/*
 * Computes the timing of clips and tracks and converts both to and from JSON. Stored times may
 * hold anything a double can, so the timing methods clamp while they compute and leave the fields
 * alone, whereas the JSON functions pass the raw values through. A track's length comes from its
 * clips' effective ends, and the project's length is built on that in turn.
 */
#include "Glimra/model/timeline_track.h"

#include <algorithm>
#include <cmath>

#include "Glimra/model/model_json.h"
#include "Glimra/model/timeline_time.h"

namespace glimra::model {

double TimelineClip::duration() const {
    const double source = clampedTimelineTime(sourceDuration);
    // A trim that is NaN or infinite counts as 0; others are limited to 0 up to `source`.
    // std::clamp needs its lower bound not above the upper one, which holds because `source` is
    // already clamped to 0 or more.
    const auto trim = [source](double t) { return std::isfinite(t) ? std::clamp(t, 0.0, source) : 0.0; };
    // A source of 10 with trims of 2 and 3 plays 5. Trims of 8 and 7 each fit the source but
    // together give -5, which becomes 0.
    return std::max(source - trim(trimStart) - trim(trimEnd), 0.0);
}

double TimelineClip::effectiveEndTime() const {
    // A start of 20 with an end of 5 gives 20, and so does an end that is NaN, because it is
    // clamped to 0 before the comparison.
    return std::max(clampedTimelineTime(startTime), clampedTimelineTime(endTime));
}

bool TimelineClip::hasSeparateAudioSource() const {
    // Without an audio URL the answer is false. Only paths are compared, so "/a/./b.mov" and
    // "/a/b.mov" count as one file, and a differing host or query goes unnoticed.
    return audioSourceURL && audioSourceURL->standardizedPath() != sourceURL.standardizedPath();
}

double TimelineTrack::duration() const {
    // Clips may be stored in any order, so the last one need not end last and each has to be
    // looked at.
    double end = 0;
    for (const TimelineClip& clip : clips)
        end = std::max(end, clip.effectiveEndTime());
    return end;
}

json::Json toJson(const TimelineClip& clip) {
    json::Json object = json::Json::object();
    object["id"] = toJson(clip.id);
    object["sourceURL"] = toJson(clip.sourceURL);
    putOptional(object, "audioSourceURL", clip.audioSourceURL);
    if (clip.remoteBackupSessionID)
        object["remoteBackupSessionID"] = *clip.remoteBackupSessionID;
    object["startTime"] = clip.startTime;
    object["endTime"] = clip.endTime;
    object["trimStart"] = clip.trimStart;
    object["trimEnd"] = clip.trimEnd;
    object["sourceDuration"] = clip.sourceDuration;
    putOptional(object, "linkGroupId", clip.linkGroupId);
    if (clip.transitionIn)
        object["transitionIn"] = json::enumValue(*clip.transitionIn);
    return object;
}

json::Json toJson(const TimelineTrack& track) {
    json::Json object = json::Json::object();
    object["id"] = toJson(track.id);
    object["type"] = json::enumValue(track.type);
    object["clips"] = toJsonArray(track.clips);
    object["isVisible"] = track.isVisible;
    object["isMuted"] = track.isMuted;
    object["volume"] = floatJson(track.volume);
    return object;
}

}  // namespace glimra::model

namespace glimra::json {

model::TimelineClip JsonDecoder<model::TimelineClip>::decode(const Json& value) {
    // Designated initializers must follow the declaration order of the members and are evaluated
    // in that order, so the first bad key in field order is the one reported.
    return {
        .id = requiredValue<Uuid>(value, "id"),
        .sourceURL = requiredValue<model::Url>(value, "sourceURL"),
        .audioSourceURL = optionalValue<model::Url>(value, "audioSourceURL"),
        .remoteBackupSessionID = optionalValue<std::string>(value, "remoteBackupSessionID"),
        .startTime = requiredValue<double>(value, "startTime"),
        .endTime = requiredValue<double>(value, "endTime"),
        .trimStart = requiredValue<double>(value, "trimStart"),
        .trimEnd = requiredValue<double>(value, "trimEnd"),
        .sourceDuration = requiredValue<double>(value, "sourceDuration"),
        .linkGroupId = optionalValue<Uuid>(value, "linkGroupId"),
        .transitionIn = optionalValue<model::TransitionType>(value, "transitionIn"),
    };
}

model::TimelineTrack JsonDecoder<model::TimelineTrack>::decode(const Json& value) {
    // Unlike the project's own fields, every key of a track is required. An empty "clips" list is
    // accepted, a missing one is not.
    return {
        .id = requiredValue<Uuid>(value, "id"),
        .type = requiredValue<model::TrackType>(value, "type"),
        .clips = requiredValue<std::vector<model::TimelineClip>>(value, "clips"),
        .isVisible = requiredValue<bool>(value, "isVisible"),
        .isMuted = requiredValue<bool>(value, "isMuted"),
        .volume = requiredValue<float>(value, "volume"),
    };
}

}  // namespace glimra::json
