#include "Glimra/timeline_view/core/lane_list.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <type_traits>

#include "Glimra/timeline_view/core/timeline_scale.h"

namespace glimra::timeline_view {

namespace {

using model::EffectType;
using model::TrackType;

bool isFilter(const model::EffectSegment& segment) {
    return segment.effectType == EffectType::filter;
}

// Feeds values one after the other into one running hash.
class Hasher {
public:
    template <typename T>
    void add(const T& value) {
        if constexpr (std::is_enum_v<T>) {
            mix(std::hash<std::underlying_type_t<T>>()(static_cast<std::underlying_type_t<T>>(value)));
        } else {
            mix(std::hash<T>()(value));
        }
    }
    template <typename T>
    void add(const std::optional<T>& value) {
        add(value.has_value());
        if (value)
            add(*value);
    }
    void add(const model::Rect& rect) {
        add(rect.origin.x);
        add(rect.origin.y);
        add(rect.size.width);
        add(rect.size.height);
    }
    uint64_t value() const { return seed_; }

private:
    void mix(size_t h) { seed_ ^= h + 0x9e3779b97f4a7c15ULL + (seed_ << 6) + (seed_ >> 2); }
    uint64_t seed_ = 0;
};

void hashTracks(Hasher& h, const std::vector<model::TimelineTrack>& tracks) {
    for (const auto& track : tracks) {
        h.add(track.id);
        h.add(track.type);
        h.add(track.isMuted);
        h.add(track.volume);
        h.add(track.clips.size());
        for (const auto& clip : track.clips) {
            h.add(clip.id);
            h.add(clip.sourceURL.path());
            h.add(clip.audioSourceURL ? clip.audioSourceURL->path() : std::string());
            h.add(clip.startTime);
            h.add(clip.endTime);
            h.add(clip.trimStart);
            h.add(clip.trimEnd);
            h.add(clip.sourceDuration);
            h.add(clip.transitionIn);
            h.add(clip.linkGroupId);
        }
    }
}

void hashSegments(Hasher& h, const model::TimelineProject& project) {
    for (const auto& keyframe : project.sideBySideRatioKeyframes) {
        h.add(keyframe.id);
        h.add(keyframe.time);
        h.add(keyframe.ratio);
    }
    for (const auto& transition : project.layoutTransitions) {
        h.add(transition.id);
        h.add(transition.time);
        h.add(transition.duration);
        h.add(transition.style);
        h.add(std::string_view(transition.fromLayout.displayName()));
        h.add(std::string_view(transition.toLayout.displayName()));
    }
    for (const auto& segment : project.pipSegments) {
        h.add(segment.id);
        h.add(segment.startTime);
        h.add(segment.endTime);
        h.add(segment.mainTrack);
        h.add(segment.pipTrack);
    }
    for (const auto& segment : project.effectSegments) {
        h.add(segment.id);
        h.add(segment.startTime);
        h.add(segment.endTime);
        h.add(segment.effectType);
        h.add(segment.filterId);
        h.add(segment.blurType);
        h.add(segment.layerOrder);
    }
    h.add(project.autoZoomEnabled);
    for (const auto& keyframe : project.zoomKeyframes) {
        h.add(keyframe.time);
        h.add(keyframe.rect);
    }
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
    Hasher h;
    h.add(safeDuration(project.duration()));
    h.add(project.tracks.size());
    h.add(project.effectSegments.size());
    h.add(project.pipSegments.size());
    h.add(project.layoutTransitions.size());
    h.add(project.sideBySideRatioAutomationEnabled);
    h.add(project.sideBySideRatioKeyframes.size());
    h.add(zoomLevel);
    h.add(saturatingInt(viewWidth, 0));
    h.add(selections.clip);
    h.add(selections.pipSegment);
    h.add(selections.effectSegment);
    h.add(selections.layoutTransition);
    hashTracks(h, project.tracks);
    hashSegments(h, project);
    return h.value();
}

}  // namespace glimra::timeline_view
