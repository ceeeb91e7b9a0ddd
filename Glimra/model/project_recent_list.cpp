// The recent list members of ProjectManager: reading it at start (rows whose file is away stay, the
// project files no row names are listed again), what the user takes out of it, and why a row's
// project cannot be opened now.
#include <algorithm>
#include <cassert>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Glimra/model/model_json.h"
#include "Glimra/model/project_manager.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/log.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;

// The projects the user took out of the recent list, which the start does not list again.
constexpr const char* kLeftOutFileName = "recent_projects_removed.json";

// The project files of the projects folder that no recent row names, as rows, the latest written
// first; and, for the log, those that could not be listed.
struct UnnamedProjectFiles {
    std::vector<ProjectMetadata> rows;
    std::vector<std::string> unreadable;
};

// Reads the project files in the projects folder ("<ID>.glimra", regular files) whose id is not in
// `named`, the latest written first, until `room` of them are rows. A file that does not decode, or
// holds a project of another id, is not listed: it would not open.
UnnamedProjectFiles readUnnamedProjectFiles(const ProjectFolders& folders, const std::set<Uuid>& named, size_t room) {
    struct Candidate {
        fs::file_time_type written;
        fs::path file;
        Uuid id;
    };
    std::vector<Candidate> candidates;
    std::error_code error;
    for (fs::directory_iterator it(folders.projectsFolder(), error), end; !error && it != end; it.increment(error)) {
        const fs::path& file = it->path();
        const std::optional<Uuid> id = Uuid::parse(file.stem().string());
        if (!id || named.contains(*id) || folders.projectFile(*id).filename() != file.filename())
            continue;
        std::error_code statError;
        if (!fs::is_regular_file(file, statError))
            continue;
        const fs::file_time_type written = fs::last_write_time(file, statError);
        candidates.push_back({statError ? fs::file_time_type::min() : written, file, *id});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.written > b.written; });
    UnnamedProjectFiles found;
    for (const Candidate& candidate : candidates) {
        if (found.rows.size() >= room)
            break;
        const Result<TimelineProject> project = ProjectFileIO::read(candidate.file);
        if (!project)
            found.unreadable.push_back(candidate.file.filename().string() + ": " + readFailureReason(project.error()));
        else if (project->id != candidate.id)
            found.unreadable.push_back(candidate.file.filename().string() + ": it holds the project " +
                                       project->id.string());
        else
            found.rows.push_back(ProjectMetadata::of(*project));
    }
    return found;
}

}  // namespace

void ProjectManager::clearRecentProjects() {
    assert(dispatcher_.isMainThread());
    std::vector<Uuid> ids;
    for (const ProjectMetadata& row : recentProjects_.value())
        ids.push_back(row.id);
    // Files still being read for the list are left out as well (addRelistedRows).
    relistPending_ = false;
    recentProjects_.set({});
    saveRecentProjects();
    rememberLeftOut(ids, true);
}

std::optional<std::string> ProjectManager::unavailableReason(const Uuid& id) const {
    const fs::path file = folders_.projectFile(id);
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (status.type() == fs::file_type::not_found)
        return readFailureReason(Error{"not found", std::make_error_code(std::errc::no_such_file_or_directory)});
    if (error)
        return readFailureReason(Error{error.message(), error});
    if (status.type() != fs::file_type::regular)
        return readFailureReason(Error{"not a regular file", std::make_error_code(std::errc::invalid_argument)});
    return std::nullopt;
}

void ProjectManager::rememberLeftOut(const std::vector<Uuid>& ids, bool left) {
    bool changed = false;
    for (const Uuid& id : ids)
        changed |= left ? leftOut_.insert(id).second : leftOut_.erase(id) > 0;
    if (!changed)
        return;
    const Result<std::string> text = json::encode(toJsonArray(std::vector<Uuid>(leftOut_.begin(), leftOut_.end())));
    Status written =
        text ? writeFileAtomically(folders_.projectsDirectory() / kLeftOutFileName, *text) : Status(text.error());
    if (!written)
        logMessage(LogCategory::error,
                   "Failed to save the projects removed from the recent list: " + logSafe(written.error().message));
}

void ProjectManager::loadRecentProjects() {
    assert(dispatcher_.isMainThread());
    if (const Result<std::string> text =
            readRegularFile(folders_.projectsDirectory() / kLeftOutFileName, kMaxListFileBytes)) {
        if (auto ids = json::decodeDocument(*text, json::decodeValue<std::vector<Uuid>>))
            leftOut_ = std::set<Uuid>(ids->begin(), ids->end());
        else
            logMessage(LogCategory::warning, "The list of projects removed from the recent list cannot be decoded: " +
                                                 logSafe(ids.error().message));
    }
    std::vector<ProjectMetadata> rows;
    if (const Result<std::string> text =
            readRegularFile(folders_.projectsDirectory() / kRecentProjectsFileName, kMaxListFileBytes)) {
        // A list that does not decode is left as it is, and the list starts without it.
        if (auto decoded = json::decodeDocument(*text, json::decodeValue<std::vector<ProjectMetadata>>))
            rows = std::move(decoded).value();
    }
    // A file away now (on a disk not mounted, moved out for a while) keeps its row: it opens once back.
    for (const ProjectMetadata& row : rows)
        if (const std::optional<std::string> reason = unavailableReason(row.id))
            logMessage(LogCategory::warning,
                       "Project not found at start, kept in the recent list: " + logSafe(row.name) + " (" +
                           logSafe(folders_.projectFile(row.id).string()) + "): " + *reason);
    recentProjects_.set(std::move(rows));
    relistUnnamedProjectFiles();
}

void ProjectManager::relistUnnamedProjectFiles() {
    const size_t listed = recentProjects_.value().size();
    if (listed >= kMaxRecentProjects)
        return;
    std::set<Uuid> named = leftOut_;
    for (const ProjectMetadata& row : recentProjects_.value())
        named.insert(row.id);
    relistPending_ = true;
    runFileWork([this, folders = folders_, named = std::move(named), room = kMaxRecentProjects - listed,
                 main = &dispatcher_.mainQueue(), alive = std::weak_ptr(alive_)] {
        auto found = std::make_shared<UnnamedProjectFiles>(readUnnamedProjectFiles(folders, named, room));
        main->async([this, alive, found] {
            if (!alive.lock())
                return;
            for (const std::string& file : found->unreadable)
                logMessage(LogCategory::warning,
                           "A project file in the projects folder cannot be listed: " + logSafe(file));
            addRelistedRows(found->rows);
        });
    });
}

void ProjectManager::addRelistedRows(const std::vector<ProjectMetadata>& found) {
    // The list was cleared while they were read: the clearing covers them as well.
    if (!std::exchange(relistPending_, false)) {
        std::vector<Uuid> ids;
        for (const ProjectMetadata& row : found)
            ids.push_back(row.id);
        rememberLeftOut(ids, true);
        return;
    }
    std::vector<ProjectMetadata> rows = recentProjects_.value();
    const size_t before = rows.size();
    for (const ProjectMetadata& row : found) {
        // Saved, or taken out of the list, while the files were read: that stands.
        const bool named =
            std::any_of(rows.begin(), rows.end(), [&](const ProjectMetadata& r) { return r.id == row.id; });
        if (named || leftOut_.contains(row.id) || rows.size() >= kMaxRecentProjects)
            continue;
        rows.push_back(row);
        logMessage(LogCategory::info, "Project listed again, its file is in the projects folder: " + logSafe(row.name));
    }
    if (rows.size() != before)
        recentProjects_.set(std::move(rows));
}

}  // namespace glimra::model
