/*
 * Converts recordings and projects to and from the JSON of the project list, and makes the folder
 * name of a project. A project contains its recordings in full, so encoding or decoding the list
 * passes through both types. The writers and the decoders share their key names and the date form,
 * and have to change together.
 */
#include "Glimra/model/recording_project.h"

#include "Glimra/model/model_json.h"
#include "Glimra/model/naming_template.h"

namespace glimra::model {
namespace {

json::Json referenceSecondsJson(const Instant& instant) {
    return json::Json(instant.referenceSeconds());
}

Instant decodeReferenceSeconds(const json::Json& object, std::string_view key) {
    // The value must be a number and also one that Instant accepts. A number it refuses is raised
    // as a problem instead of becoming a default date.
    return json::nested(object, key, [](const json::Json& value) {
        if (auto instant = Instant::fromReferenceSeconds(json::decodeValue<double>(value)))
            return *instant;
        json::detail::throwProblem("number " + value.dump() + " is not an instant");
    });
}

}  // namespace

json::Json toJson(const Recording& recording) {
    json::Json object = json::Json::object();
    object["id"] = toJson(recording.id);
    object["primaryFile"] = recording.primaryFile;
    // The key is present only when there is a second file, which matches the optional read in the
    // decoder.
    if (recording.secondaryFile)
        object["secondaryFile"] = *recording.secondaryFile;
    object["duration"] = recording.duration;
    object["createdAt"] = referenceSecondsJson(recording.createdAt);
    object["quality"] = recording.quality;
    object["aspectRatio"] = recording.aspectRatio;
    return object;
}

json::Json toJson(const Project& project) {
    json::Json object = json::Json::object();
    object["id"] = toJson(project.id);
    object["name"] = project.name;
    object["createdAt"] = referenceSecondsJson(project.createdAt);
    object["recordings"] = toJsonArray(project.recordings);
    return object;
}

// The document is a bare array of projects with no object around it, and decodeProjectList expects
// the same shape.
Result<std::string> encodeProjectList(const std::vector<Project>& projects) {
    return json::encode(toJsonArray(projects));
}

Result<std::vector<Project>> decodeProjectList(std::string_view text) {
    return json::decodeDocument(
        text, [](const json::Json& document) { return json::decodeValue<std::vector<Project>>(document); });
}

// The date is the local one, so the same project can give another name in another time zone.
// Separators in the project's name are replaced to keep the result a single folder. Two projects
// of the same day and name get the same result, as the id is not part of it.
std::string projectFolderName(const Project& project) {
    return project.createdAt.localDateString() + "_" + replacingPathSeparators(project.name);
}

}  // namespace glimra::model

namespace glimra::json {

model::Recording JsonDecoder<model::Recording>::decode(const Json& value) {
    model::Recording recording;
    recording.id = requiredValue<Uuid>(value, "id");
    recording.primaryFile = requiredValue<std::string>(value, "primaryFile");
    recording.secondaryFile = optionalValue<std::string>(value, "secondaryFile");
    recording.duration = requiredValue<double>(value, "duration");
    recording.createdAt = model::decodeReferenceSeconds(value, "createdAt");
    // Quality and aspect ratio are kept as the text found, without a check against known values.
    recording.quality = requiredValue<std::string>(value, "quality");
    recording.aspectRatio = requiredValue<std::string>(value, "aspectRatio");
    return recording;
}

model::Project JsonDecoder<model::Project>::decode(const Json& value) {
    model::Project project;
    project.id = requiredValue<Uuid>(value, "id");
    project.name = requiredValue<std::string>(value, "name");
    project.createdAt = model::decodeReferenceSeconds(value, "createdAt");
    // The key is required even for a project without recordings; the writer above puts it in for
    // an empty list as well.
    project.recordings = requiredValue<std::vector<model::Recording>>(value, "recordings");
    return project;
}

}  // namespace glimra::json
