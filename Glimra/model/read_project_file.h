#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/foundation/json.h"
#include "platform/foundation/uuid.h"

namespace glimra::model {

// A "project.json" the store has read into a project: the folder it was read from, the id of the
// project in the file, and the id the store keeps that project under. A copy of the file in another
// folder holds the same id, and is the store's project of its own.
struct ReadProjectFile {
    std::filesystem::path folder;  // absolute, as canonical as it could be made when read
    Uuid fileId;
    Uuid projectId;

    bool operator==(const ReadProjectFile&) const = default;
};

// Where the project of a "project.json" is in the store.
struct ProjectFileIdentity {
    Uuid id;              // the id the project has in the store, or is to have once saved
    bool stored = false;  // the store holds it: open that and not the file, which it was read from

    bool operator==(const ProjectFileIdentity&) const = default;
};

// The name of the project file a recording folder may hold, placed there by the user or another tool.
inline constexpr const char* kFolderProjectFileName = "project.json";

// The identity of the file in `folder` (given as canonicalFolder gives it) whose project has the id
// `fileId`, among the files read before (`read`), where `storeHolds` tells whether the store holds a
// project under an id. Folders are compared by what they are, not by how they are spelled: a
// folder reached through a link is the folder it leads to.
// - read from this folder before: the id it was given then;
// - else, when exactly one folder that read this file no longer holds it (folderHoldsProjectFile:
//   the folder is gone from its parent, or its "project.json" is missing or of another project),
//   the project moved or its folder was renamed: that folder's id. A folder whose parent is not
//   there (its disk away) still holds it, so that a copy read meanwhile is a project of its own. Where several have
//   lost it, none is sure to be the one that moved, and the rules below decide;
// - else, when another folder's file was given `fileId`: a new random id, so that the copy of a
//   project folder is a project of its own and never the original's (the original still holds it);
// - else `fileId` itself, stored when the store holds it (also one read before the folders were
//   kept).
// The row the answer rests on is added to `read` when it is not there yet, and names `folder` from
// then on: the row of a project that moved follows it.
ProjectFileIdentity identifyProjectFile(std::vector<ReadProjectFile>& read, const std::filesystem::path& folder,
                                        const Uuid& fileId, const std::function<bool(const Uuid&)>& storeHolds);

// The folder holds a "project.json" whose project has the id `fileId`; also true where that cannot
// be told (the file is there but cannot be read or decoded, or the folder's parent is not there, as
// on a disk that is not mounted), so that a folder is never taken for left on a guess. Only a folder
// that is there without the file, or a folder gone from a parent that is there, has lost it.
bool folderHoldsProjectFile(const std::filesystem::path& folder, const Uuid& fileId);

// The two paths name one folder: spelled the same, or the same folder once links are followed.
// False where either cannot be looked at.
bool isSameFolder(const std::filesystem::path& one, const std::filesystem::path& other);

// The folder as absolute and canonical as it can be made (links resolved as far as it exists), so
// that two ways of naming one folder compare equal.
std::filesystem::path canonicalFolder(const std::filesystem::path& folder);

json::Json toJson(const ReadProjectFile& row);

}  // namespace glimra::model

namespace glimra::json {
template <>
struct JsonDecoder<model::ReadProjectFile> {
    static model::ReadProjectFile decode(const Json& value);
};
}  // namespace glimra::json
