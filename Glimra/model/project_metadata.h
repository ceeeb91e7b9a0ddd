#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/instant.h"
#include "platform/foundation/json.h"
#include "platform/foundation/uuid.h"

// One row of the list of recently saved projects, kept in "recent_projects.json" beside the
// project files. Instants are written as seconds since 2001-01-01 00:00:00 UTC.
//
// Thread: any (values).
namespace glimra::model {

struct TimelineProject;

struct ProjectMetadata {
    Uuid id;
    std::string name;
    Instant createdAt;
    Instant modifiedAt;
    double duration = 0;  // seconds
    int64_t trackCount = 0;
    std::optional<std::string> thumbnailPath;  // never set by the store

    // The row of a saved project.
    static ProjectMetadata of(const TimelineProject& project);

    // "m:ss" of the whole seconds, the duration held to 0 ... 12 hours (0 when not finite):
    // 65.9 s reads "1:05", 3600 s "60:00".
    std::string formattedDuration() const;

    bool operator==(const ProjectMetadata&) const = default;
};

json::Json toJson(const ProjectMetadata& row);

}  // namespace glimra::model

namespace glimra::json {

// Every key but "thumbnailPath" is required.
template <>
struct JsonDecoder<model::ProjectMetadata> {
    static model::ProjectMetadata decode(const Json& value);
};

}  // namespace glimra::json
