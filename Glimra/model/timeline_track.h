#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Glimra/model/setting_enums.h"
#include "Glimra/model/url.h"
#include "platform/foundation/enum_strings.h"
#include "platform/foundation/json.h"
#include "platform/foundation/uuid.h"

// The tracks of a project and the clips on them. A clip places a stretch of one media file on the
// timeline: it plays source time trimStart up to sourceDuration - trimEnd between the timeline
// times startTime and endTime. Only the editor changes them; everything else reads copies.
//
// Thread: any (values).
namespace glimra::model {

enum class TrackType { primary, secondary, screen, audio, pip };

struct TimelineClip {
    Uuid id = Uuid::random();
    Url sourceURL;
    std::optional<Url> audioSourceURL;                 // the clip's sound comes from here instead of sourceURL
    std::optional<std::string> remoteBackupSessionID;  // the phone backup of the take the clip came from
    double startTime = 0;
    double endTime = 0;
    double trimStart = 0;
    double trimEnd = 0;
    double sourceDuration = 0;
    std::optional<Uuid> linkGroupId;  // clips sharing it move, split and delete together
    std::optional<TransitionType> transitionIn;

    // The played length of the source: sourceDuration less both trims, never negative. Ignores
    // startTime and endTime. Times are clamped (NaN, infinite or negative as 0, at most twelve hours).
    double duration() const;
    // The later of the clamped startTime and endTime: a clip ending before its start ends at its start.
    double effectiveEndTime() const;
    // Whether the sound comes from another file than the picture, comparing paths with "." and ".."
    // resolved by name.
    bool hasSeparateAudioSource() const;
    bool isLinked() const { return linkGroupId.has_value(); }

    bool operator==(const TimelineClip&) const = default;
};

struct TimelineTrack {
    Uuid id = Uuid::random();
    TrackType type = TrackType::primary;
    std::vector<TimelineClip> clips;  // in any order; sort by startTime for time order
    bool isVisible = true;
    bool isMuted = false;
    float volume = 1;  // gain factor on the track's sound

    // The latest effective end of its clips; 0 without clips.
    double duration() const;

    bool operator==(const TimelineTrack&) const = default;
};

json::Json toJson(const TimelineClip& clip);
json::Json toJson(const TimelineTrack& track);

}  // namespace glimra::model

namespace glimra {

template <>
struct EnumStrings<model::TrackType> {
    static constexpr std::pair<model::TrackType, std::string_view> kTable[] = {
        {model::TrackType::primary, "Primary"}, {model::TrackType::secondary, "Secondary"},
        {model::TrackType::screen, "Screen"},   {model::TrackType::audio, "Audio"},
        {model::TrackType::pip, "PiP"},
    };
};

namespace json {
template <>
struct JsonDecoder<model::TimelineClip> {
    static model::TimelineClip decode(const Json& value);
};
template <>
struct JsonDecoder<model::TimelineTrack> {
    static model::TimelineTrack decode(const Json& value);
};
}  // namespace json

}  // namespace glimra
