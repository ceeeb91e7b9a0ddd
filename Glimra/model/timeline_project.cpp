/*
 * Builds project values, measures their length and converts them to and from JSON. Saving runs
 * from encodeProjectDocument() through encodeTimelineProject() to text; loading runs the other way
 * and overwrites the fields of a default project key by key. The two directions spell out the keys
 * separately, so a field added to only one of them is lost on a round trip. Decoding leaves an old
 * project-wide filter in its own fields; normalizedAfterLoad() is a separate step for the caller
 * to run on the decoded project.
 */
#include "Glimra/model/timeline_project.h"

#include <algorithm>
#include <utility>

#include "Glimra/model/model_json.h"
#include "Glimra/model/timeline_time.h"

namespace glimra::model {
namespace {

// Seconds. Gives the migrated filter segment a length above zero when no clip supplies one.
constexpr double kDurationOfAnEmptyProject = 60;

// Replaces `target` with the decoded member when it is present and not null.
template <typename T>
void readIfPresent(const json::Json& object, std::string_view key, T& target) {
    // The condition tests presence and not the value itself, so a stored false, 0 or empty list
    // still replaces the default.
    if (auto value = json::optionalValue<T>(object, key))
        target = std::move(*value);
}

// Overload resolution prefers this version for optional fields, where T is the type inside the
// optional. The general one would take T as the optional itself and ask for a decoder of that.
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
    // A filter id that is present but empty counts as no filter and is left in place.
    if (!cinematicFilterId || cinematicFilterId->empty())
        return;
    // One filter segment is enough, whatever stretch it covers. In that case the old id and
    // intensity stay in the project and are written again on the next save.
    const bool hasFilterSegment = std::any_of(effectSegments.begin(), effectSegments.end(), [](const EffectSegment& s) {
        return s.effectType == EffectType::filter;
    });
    if (hasFilterSegment)
        return;
    // Measured from the clips alone: a project whose last clip ends at 90 gets a segment from 0 to
    // 90, one without clips gets 0 to 60.
    const double length = duration();
    EffectSegment segment{
        .effectType = EffectType::filter, .startTime = 0, .endTime = length > 0 ? length : kDurationOfAnEmptyProject};
    // The id and the intensity must be copied before the resets below, since reading the optional
    // after reset() is undefined.
    segment.filterId = *cinematicFilterId;
    segment.filterIntensity = filterIntensity;
    effectSegments.push_back(std::move(segment));
    // With the id gone, a second call returns at the first check and cannot append the segment
    // twice.
    cinematicFilterId.reset();
    // Back to the value of a new project, as the intensity now lives in the segment.
    filterIntensity = 1.0f;
}

// Writes the fields as they are, without clamping times or migrating the old filter.
// forEachProjectField() lists the same keys in the same order, so a change to a key here belongs
// there too.
json::Json encodeTimelineProject(const TimelineProject& project, DateCoding dates) {
    json::Json object = json::Json::object();
    object["id"] = toJson(project.id);
    object["name"] = project.name;
    object["createdAt"] = toJson(project.createdAt, dates);
    object["modifiedAt"] = toJson(project.modifiedAt, dates);
    object["tracks"] = toJsonArray(project.tracks);
    object["pipConfig"] = toJson(project.pipConfig);
    object["pipSegments"] = toJsonArray(project.pipSegments);
    object["pipOverlayEnabled"] = project.pipOverlayEnabled;
    object["switchPoints"] = toJsonArray(project.switchPoints);
    object["markers"] = toJsonArray(project.markers);
    object["textOverlays"] = toJsonArray(project.textOverlays);
    object["aspectRatio"] = json::enumValue(project.aspectRatio);
    object["quality"] = json::enumValue(project.quality);
    object["exportFormat"] = json::enumValue(project.exportFormat);
    object["background"] = toJson(project.background);
    object["layout"] = toJson(project.layout);
    putOptional(object, "audioFX", project.audioFX);
    object["autoZoomEnabled"] = project.autoZoomEnabled;
    object["cursorEvents"] = toJsonArray(project.cursorEvents);
    object["autoZoomConfig"] = toJson(project.autoZoomConfig);
    object["cursorHighlight"] = toJson(project.cursorHighlight);
    object["zoomKeyframes"] = toJsonArray(project.zoomKeyframes);
    // An absent key reads back as an empty optional, so leaving it out loses nothing.
    if (project.cinematicFilterId)
        object["cinematicFilterId"] = *project.cinematicFilterId;
    object["filterIntensity"] = floatJson(project.filterIntensity);
    object["effectSegments"] = toJsonArray(project.effectSegments);
    object["layoutTransitions"] = toJsonArray(project.layoutTransitions);
    putOptional(object, "transitionStartLayout", project.transitionStartLayout);
    object["sideBySideRatioAutomationEnabled"] = project.sideBySideRatioAutomationEnabled;
    object["sideBySideRatioKeyframes"] = toJsonArray(project.sideBySideRatioKeyframes);
    if (project.captionPresetId)
        object["captionPresetId"] = *project.captionPresetId;
    putOptional(object, "captionStyleConfig", project.captionStyleConfig);
    object["captionOverlayOffset"] = toJson(project.captionOverlayOffset);
    object["captionSegments"] = toJsonArray(project.captionSegments);
    return object;
}

// Starts from a default project, which already holds a random id and the current time. A file
// without "id" therefore gets a different identifier on every load.
TimelineProject decodeTimelineProject(const json::Json& object, DateCoding dates) {
    TimelineProject p;
    readIfPresent(object, "id", p.id);
    p.name = json::requiredValue<std::string>(object, "name");
    // Dates need the `dates` coding, which readIfPresent() has no parameter for, so the fallback
    // to the default is written out with value_or().
    p.createdAt = optionalInstant(object, "createdAt", dates).value_or(p.createdAt);
    p.modifiedAt = optionalInstant(object, "modifiedAt", dates).value_or(p.modifiedAt);
    // A stored list replaces the whole vector. The defaults stop at this level: a track that lacks
    // one of its own keys fails the project.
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

Result<std::string> encodeProjectDocument(const TimelineProject& project, DateCoding dates) {
    return json::encode(encodeTimelineProject(project, dates));
}

Result<TimelineProject> decodeProjectDocument(std::string_view text, DateCoding dates) {
    // The callback receives only the JSON object, so the lambda carries the date coding along.
    return json::decodeDocument(text,
                                [dates](const json::Json& object) { return decodeTimelineProject(object, dates); });
}

}  // namespace glimra::model
