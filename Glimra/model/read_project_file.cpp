/*
 * Decides which store id belongs to a project file found in a folder, using the rows of files read
 * earlier. The lookup tries the same folder first, then a folder the project has moved from, and
 * last a new row, and it changes the list it is given. The caller has to keep that list, since a
 * copy's random id is recorded nowhere else here. The folder helpers ask the file system and turn
 * its errors into cautious answers instead of throwing.
 */
#include "Glimra/model/read_project_file.h"

#include <algorithm>
#include <system_error>

#include "Glimra/model/model_json.h"
#include "Glimra/model/project_file_io.h"
#include "platform/foundation/file_system.h"

namespace glimra::model {

namespace fs = std::filesystem;

ProjectFileIdentity identifyProjectFile(std::vector<ReadProjectFile>& read, const fs::path& folder, const Uuid& fileId,
                                        const std::function<bool(const Uuid&)>& storeHolds) {
    // Both the id and the folder must match, so a different project placed in a known folder does
    // not inherit the earlier one's id.
    const auto here = std::find_if(read.begin(), read.end(), [&](const ReadProjectFile& row) {
        return row.fileId == fileId && isSameFolder(row.folder, folder);
    });
    if (here != read.end()) {
        here->folder = folder;  // the same folder, perhaps reached now through a link
        return {here->projectId, storeHolds(here->projectId)};
    }
    // These point into `read`, so nothing may be added to it while they are in use; the push_back
    // below comes after their last use.
    std::vector<ReadProjectFile*> left;
    for (ReadProjectFile& row : read)
        if (row.fileId == fileId && !folderHoldsProjectFile(row.folder, fileId))
            left.push_back(&row);
    if (left.size() == 1) {
        left.front()->folder = folder;
        return {left.front()->projectId, storeHolds(left.front()->projectId)};
    }
    // Say folder X was read with file id A and given A. A copy in Y then gets a random id B and
    // the row Y, A, B, so the next read of Y finds B again.
    const bool givenElsewhere = std::any_of(read.begin(), read.end(), [&](const ReadProjectFile& row) {
        return row.folder != folder && row.projectId == fileId;
    });
    const Uuid id = givenElsewhere ? Uuid::random() : fileId;
    read.push_back({folder, fileId, id});
    // A random id is reported as not stored without asking the store.
    return {id, !givenElsewhere && storeHolds(id)};
}

bool folderHoldsProjectFile(const fs::path& folder, const Uuid& fileId) {
    const Result<std::string> text = readRegularFile(folder / kFolderProjectFileName, kMaxProjectFileBytes);
    if (!text) {
        // The second code arises when part of the path is a file and not a folder. Other errors,
        // such as denied access, do not show that the file is missing.
        const bool missing = text.error().code == std::errc::no_such_file_or_directory ||
                             text.error().code == std::errc::not_a_directory;
        if (!missing)
            return true;
        // The folder stands in its parent without the file, or is gone from a parent that is
        // there: the project left it. A parent that is not there (a disk that is not mounted, a
        // folder above moved away) tells nothing of the folder, which may still hold its file.
        std::error_code error;
        const fs::file_status parent = fs::status(folder.parent_path(), error);
        // The error needs no check of its own: a status that failed is not a directory, which
        // gives true.
        return !fs::is_directory(parent);
    }
    const Result<TimelineProject> project = decodeProjectDocument(*text, DateCoding::referenceSeconds);
    return !project || project->id == fileId;
}

bool isSameFolder(const fs::path& one, const fs::path& other) {
    std::error_code error;
    // Comparing the spelling first lets a folder that no longer exists still match itself.
    return one == other || fs::equivalent(one, other, error);
}

fs::path canonicalFolder(const fs::path& folder) {
    std::error_code error;
    fs::path absolute = fs::absolute(folder, error);
    if (error)
        return folder.lexically_normal();
    // The weak form accepts a path whose last parts do not exist. If it fails, the absolute path
    // is tidied by its text alone, without following links.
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
