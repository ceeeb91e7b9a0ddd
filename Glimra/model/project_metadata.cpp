/*
 * Builds a list row from a project, writes the row's length as text, and turns the row into JSON
 * and back. The encoder and the decoder rely on the same key names and both count dates in
 * reference seconds, so a change to one must be made in the other. Rows already saved are read
 * through the same decoder, so a new required key would make them fail.
 */
#include "Glimra/model/project_metadata.h"

#include <cmath>
#include <cstdio>

#include "Glimra/model/model_json.h"
#include "Glimra/model/timeline_project.h"
#include "Glimra/model/timeline_time.h"

namespace glimra::model {

ProjectMetadata ProjectMetadata::of(const TimelineProject& project) {
    // The length and the track count are worked out now and do not follow later edits. The
    // thumbnail path is not named here, so it starts empty.
    return {.id = project.id,
            .name = project.name,
            .createdAt = project.createdAt,
            .modifiedAt = project.modifiedAt,
            .duration = project.duration(),
            .trackCount = static_cast<int64_t>(project.tracks.size())};
}

std::string ProjectMetadata::formattedDuration() const {
    // The limit comes before the cast, since converting NaN or a number too large for int is
    // undefined. The 12 hour ceiling is 43200 s, which reads "720:00" and fits the buffer.
    const auto seconds = static_cast<int>(clampedTimelineTime(duration));
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

json::Json toJson(const ProjectMetadata& row) {
    json::Json object = json::Json::object();
    object["id"] = toJson(row.id);
    object["name"] = row.name;
    object["createdAt"] = toJson(row.createdAt, DateCoding::referenceSeconds);
    object["modifiedAt"] = toJson(row.modifiedAt, DateCoding::referenceSeconds);
    object["duration"] = row.duration;
    object["trackCount"] = row.trackCount;
    // Without a path the key is left out, not written as null.
    if (row.thumbnailPath)
        object["thumbnailPath"] = *row.thumbnailPath;
    return object;
}

}  // namespace glimra::model

namespace glimra::json {
namespace {

Instant decodeDate(const Json& value) {
    return model::decodeInstant(value, model::DateCoding::referenceSeconds);
}

}  // namespace

model::ProjectMetadata JsonDecoder<model::ProjectMetadata>::decode(const Json& value) {
    return {.id = requiredValue<Uuid>(value, "id"),
            .name = requiredValue<std::string>(value, "name"),
            .createdAt = nested(value, "createdAt", decodeDate),
            .modifiedAt = nested(value, "modifiedAt", decodeDate),
            .duration = requiredValue<double>(value, "duration"),
            .trackCount = requiredValue<int64_t>(value, "trackCount"),
            .thumbnailPath = optionalValue<std::string>(value, "thumbnailPath")};
}

}  // namespace glimra::json
