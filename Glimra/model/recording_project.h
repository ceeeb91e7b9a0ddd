#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/instant.h"
#include "platform/foundation/json.h"
#include "platform/foundation/result.h"
#include "platform/foundation/uuid.h"

// Recording projects: named containers for takes, each with a folder of its own below the base
// directory. They are not the editor's projects (TimelineProject). The whole list is kept in
// "projects.json" in the base directory, with instants as seconds since 2001-01-01 00:00:00 UTC.
//
// Thread: any (values).
namespace glimra::model {

// One take entry of a recording project.
struct Recording {
    Uuid id;
    std::string primaryFile;
    std::optional<std::string> secondaryFile;  // the second track's file, when there is one
    double duration = 0;                       // seconds
    Instant createdAt;
    std::string quality;      // the raw value of a VideoQuality
    std::string aspectRatio;  // the raw value of an AspectRatio

    bool operator==(const Recording&) const = default;
};

struct Project {
    Uuid id = Uuid::random();
    std::string name;
    Instant createdAt = Instant::now();
    std::vector<Recording> recordings;

    bool operator==(const Project&) const = default;
};

json::Json toJson(const Recording& recording);
json::Json toJson(const Project& project);

// The compact text of "projects.json": one array of every project in list order. Fails on a duration
// that is not a finite number.
Result<std::string> encodeProjectList(const std::vector<Project>& projects);
// Every key of a project and of a take is required but "secondaryFile"; one bad entry fails the lot.
Result<std::vector<Project>> decodeProjectList(std::string_view text);

// The name of a project's folder in the base directory: its creation date in the local time zone
// ("yyyy-MM-dd"), "_", and its name with every "/" and ":" turned into "-". Two projects of one name
// made on one day share a folder.
std::string projectFolderName(const Project& project);

}  // namespace glimra::model

namespace glimra::json {

template <>
struct JsonDecoder<model::Recording> {
    static model::Recording decode(const Json& value);
};

template <>
struct JsonDecoder<model::Project> {
    static model::Project decode(const Json& value);
};

}  // namespace glimra::json
