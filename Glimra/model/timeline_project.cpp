#include "Glimra/model/timeline_project.h"

#include <algorithm>
#include <utility>

#include "Glimra/model/model_json.h"
#include "Glimra/model/timeline_project_fields.h"
#include "Glimra/model/timeline_time.h"

namespace glimra::model {
namespace {

constexpr double kDurationOfAnEmptyProject = 60;

// Replaces `target` with the decoded member when it is present and not null.
template <typename T>
void readIfPresent(const json::Json& object, std::string_view key, T& target) {
    if (auto value = json::optionalValue<T>(object, key))
        target = std::move(*value);
}

template <typename T>
void readIfPresent(const json::Json& object, std::string_view key, std::optional<T>& target) {
    if (auto value = json::optionalValue<T>(object, key))
        target = std::move(*value);
}

}  // namespace

TimelineProject TimelineProject::makeNew(std::string name) {
    TimelineProject project;
    project.name = std::move(name);
    return project;
}

double TimelineProject::duration() const {
    double end = 0;
    for (const TimelineTrack& track : tracks)
        end = std::max(end, track.duration());
    return clampedTimelineTime(end);
}

void TimelineProject::normalizedAfterLoad() {
    if (!cinematicFilterId || cinematicFilterId->empty())
        return;
    const bool hasFilterSegment = std::any_of(effectSegments.begin(), effectSegments.end(), [](const EffectSegment& s) {
        return s.effectType == EffectType::filter;
    });
    if (hasFilterSegment)
        return;
    const double length = duration();
    EffectSegment segment{
        .effectType = EffectType::filter, .startTime = 0, .endTime = length > 0 ? length : kDurationOfAnEmptyProject};
    segment.filterId = *cinematicFilterId;
    segment.filterIntensity = filterIntensity;
    effectSegments.push_back(std::move(segment));
    cinematicFilterId.reset();
    filterIntensity = 1.0f;
}

namespace {

// Builds the object in memory.
class ObjectOut {
public:
    void value(std::string_view key, json::Json value) { object_[std::string(key)] = std::move(value); }
    template <typename T>
    void list(std::string_view key, const std::vector<T>& items) {
        object_[std::string(key)] = toJsonArray(items);
    }
    template <typename T>
    void optional(std::string_view key, const std::optional<T>& item) {
        putOptional(object_, key, item);
    }
    json::Json take() { return std::move(object_); }

private:
    json::Json object_ = json::Json::object();
};

}  // namespace

json::Json encodeTimelineProject(const TimelineProject& project, DateCoding dates) {
    ObjectOut out;
    forEachProjectField(project, dates, out);
    return out.take();
}

TimelineProject decodeTimelineProject(const json::Json& object, DateCoding dates) {
    TimelineProject p;
    readIfPresent(object, "id", p.id);
    p.name = json::requiredValue<std::string>(object, "name");
    p.createdAt = optionalInstant(object, "createdAt", dates).value_or(p.createdAt);
    p.modifiedAt = optionalInstant(object, "modifiedAt", dates).value_or(p.modifiedAt);
    readIfPresent(object, "tracks", p.tracks);
    readIfPresent(object, "pipConfig", p.pipConfig);
    readIfPresent(object, "pipSegments", p.pipSegments);
    readIfPresent(object, "pipOverlayEnabled", p.pipOverlayEnabled);
    readIfPresent(object, "switchPoints", p.switchPoints);
    readIfPresent(object, "markers", p.markers);
    readIfPresent(object, "textOverlays", p.textOverlays);
    readIfPresent(object, "aspectRatio", p.aspectRatio);
    readIfPresent(object, "quality", p.quality);
    readIfPresent(object, "exportFormat", p.exportFormat);
    readIfPresent(object, "background", p.background);
    readIfPresent(object, "layout", p.layout);
    readIfPresent(object, "audioFX", p.audioFX);
    readIfPresent(object, "autoZoomEnabled", p.autoZoomEnabled);
    readIfPresent(object, "cursorEvents", p.cursorEvents);
    readIfPresent(object, "autoZoomConfig", p.autoZoomConfig);
    readIfPresent(object, "cursorHighlight", p.cursorHighlight);
    readIfPresent(object, "zoomKeyframes", p.zoomKeyframes);
    readIfPresent(object, "cinematicFilterId", p.cinematicFilterId);
    readIfPresent(object, "filterIntensity", p.filterIntensity);
    readIfPresent(object, "effectSegments", p.effectSegments);
    readIfPresent(object, "layoutTransitions", p.layoutTransitions);
    readIfPresent(object, "transitionStartLayout", p.transitionStartLayout);
    readIfPresent(object, "sideBySideRatioAutomationEnabled", p.sideBySideRatioAutomationEnabled);
    readIfPresent(object, "sideBySideRatioKeyframes", p.sideBySideRatioKeyframes);
    readIfPresent(object, "captionPresetId", p.captionPresetId);
    readIfPresent(object, "captionStyleConfig", p.captionStyleConfig);
    readIfPresent(object, "captionOverlayOffset", p.captionOverlayOffset);
    readIfPresent(object, "captionSegments", p.captionSegments);
    return p;
}

}  // namespace glimra::model
