#include "Glimra/model/read_project_file.h"

#include <algorithm>
#include <system_error>

#include "Glimra/model/model_json.h"

namespace glimra::model {

namespace fs = std::filesystem;

ProjectFileIdentity identifyProjectFile(std::vector<ReadProjectFile>& read, const fs::path& folder, const Uuid& fileId,
                                        const std::function<bool(const Uuid&)>& storeHolds) {
    const auto here = std::find_if(read.begin(), read.end(), [&](const ReadProjectFile& row) {
        return row.folder == folder && row.fileId == fileId;
    });
    if (here != read.end())
        return {here->projectId, storeHolds(here->projectId)};
    const bool givenElsewhere = std::any_of(read.begin(), read.end(), [&](const ReadProjectFile& row) {
        return row.folder != folder && row.projectId == fileId;
    });
    const Uuid id = givenElsewhere ? Uuid::random() : fileId;
    read.push_back({folder, fileId, id});
    return {id, !givenElsewhere && storeHolds(id)};
}

fs::path canonicalFolder(const fs::path& folder) {
    std::error_code error;
    fs::path absolute = fs::absolute(folder, error);
    if (error)
        return folder.lexically_normal();
    fs::path canonical = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

json::Json toJson(const ReadProjectFile& row) {
    json::Json object = json::Json::object();
    object["folder"] = row.folder.string();
    object["fileId"] = toJson(row.fileId);
    object["projectId"] = toJson(row.projectId);
    return object;
}

}  // namespace glimra::model

namespace glimra::json {

model::ReadProjectFile JsonDecoder<model::ReadProjectFile>::decode(const Json& value) {
    return {.folder = requiredValue<std::string>(value, "folder"),
            .fileId = requiredValue<Uuid>(value, "fileId"),
            .projectId = requiredValue<Uuid>(value, "projectId")};
}

}  // namespace glimra::json
