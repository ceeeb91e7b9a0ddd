/*
 * Keeps the project store's state on the main thread and sends project reads and writes to a
 * serial queue, whose results come back through the main queue. A save takes a ticket and is
 * entered in unreported_ before it is queued; on its return finishSave updates the failure, the
 * conflict, the save times and the recent list. Copies, deletions and the list files are handled
 * directly on the calling thread. At quit, finishFileWork drains the queue, after which file work
 * runs at once on its caller.
 */
#include "Glimra/model/project_manager.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <system_error>
#include <utility>

#include "Glimra/model/model_json.h"
#include "Glimra/model/project_sanitation.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/log.h"

namespace glimra::model {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReadProjectFilesFileName = "read_project_files.json";

// Returns a reference to the pointer, so that setSharedDispatcher fills the same slot that shared
// reads.
dispatch::Dispatcher*& sharedDispatcher() {
    static dispatch::Dispatcher* dispatcher = nullptr;
    return dispatcher;
}

// Removes the regular files directly inside the folder and then the folder once it is empty. A
// folder that is a link, and links and folders inside it, are left alone; failures are ignored.
void removeFlatFolder(const fs::path& folder) {
    std::error_code error;
    // symlink_status does not follow a link, so a link to a folder is not a directory here and
    // nothing behind it is touched.
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return;
    // The names are gathered before anything is removed, because it is unspecified whether an
    // iterator shows entries that change while it runs.
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    for (const std::string& name : names)
        (void)removeRegularFileIn(folder, name);
    // Removes a directory only when it is empty, so one that still holds a link or a subfolder
    // stays.
    fs::remove(folder, error);
}

}  // namespace

// alive_ is a token without content: queued callbacks hold it weakly and skip their work once the
// manager is gone. The dispatcher is held by reference and has to outlive the manager and its
// queued tasks.
ProjectManager::ProjectManager(dispatch::Dispatcher& dispatcher, ProjectFolders folders, Clock now)
    : dispatcher_(dispatcher),
      folders_(std::move(folders)),
      now_(std::move(now)),
      fileIOQueue_(dispatcher.makeSerialQueue("glimra.projectmanager.fileio")),
      fileIO_(std::make_shared<ProjectFileIO>()),
      alive_(std::make_shared<int>(0)),
      recentProjects_({}, dispatch::mainThreadCheck(dispatcher)),
      isSaving_(false, dispatch::mainThreadCheck(dispatcher)),
      lastSaveTime_(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      saveFailure_(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      saveConflict_(std::nullopt, dispatch::mainThreadCheck(dispatcher)),
      writtenProject_(nullptr, dispatch::mainThreadCheck(dispatcher)) {
    loadRecentProjects();
}

ProjectManager::~ProjectManager() = default;

// Has to run before the first shared(). Once the manager is made, a later call changes the pointer
// but not the dispatcher that manager uses.
void ProjectManager::setSharedDispatcher(dispatch::Dispatcher& dispatcher) {
    sharedDispatcher() = &dispatcher;
}

ProjectManager& ProjectManager::shared() {
    // Made once and never released, so nothing depends on the order of destruction at exit.
    static ProjectManager* const manager = [] {
        if (!sharedDispatcher()) {
            std::fputs("ProjectManager::shared() used before setSharedDispatcher()\n", stderr);
            std::abort();
        }
        return new ProjectManager(*sharedDispatcher(), ProjectFolders::fromEnvironment());
    }();
    return *manager;
}

// Stamps the project with the current time, queues its write and reports through done on the main
// thread. If the manager is destroyed first, done is not called.
void ProjectManager::saveProject(TimelineProject project, SaveCallback done, SaveOrigin origin) {
    assert(dispatcher_.isMainThread());
    // The autosave's value is written by this save when it is the same: it waits no longer.
    skipAutoSaveOf(project);
    isSaving_.set(true);
    const fs::path file = projectFile(project.id);
    // Copied before modifiedAt is changed, so that writtenProject_ later holds exactly the value
    // the caller passed, not the stamped one.
    auto given = std::make_shared<const TimelineProject>(project);
    project.modifiedAt = now_();
    // Taken after the stamp, so the row shows the new time, and before the project is moved away
    // below.
    ProjectMetadata row = ProjectMetadata::of(project);
    writeProjectToDisk(
        std::move(project), file,
        [this, row = std::move(row), done = std::move(done), origin, given = std::move(given)](const auto& outcome) {
            // Runs before done, so the caller's callback already finds the failure, the conflict
            // and the list up to date.
            const Status status = finishSave(row, outcome, origin, given);
            if (done)
                done(status);
        });
}

// Blocks the main thread until the copy is written, and first until a write in progress on the
// queue lets go of the file object's lock. The recent list, the save times and saveFailure_ stay
// as they are: a copy does not count as a save of the project.
Status ProjectManager::saveProjectCopy(const TimelineProject& project, const fs::path& file) {
    assert(dispatcher_.isMainThread());
    TimelineProject copy = project;
    copy.modifiedAt = now_();
    // The user chose the place, and the chooser asked before it named a file that is there.
    const Result<ProjectFileIO::WriteOutcome> outcome =
        fileIO_->write(copy, file, fileIO_->takeTicket(), ProjectFileIO::Overwrite::any);
    if (!outcome) {
        logMessage(LogCategory::error, "Failed to save a copy of the project: " + logSafe(outcome.error().message));
        return outcome.error();
    }
    logMessage(LogCategory::save, "Project saved elsewhere: " + logSafe(project.name));
    return Status::success();
}

std::optional<Instant> ProjectManager::lastSaveTimeOf(const Uuid& id) const {
    const auto found = lastSaveTimes_.find(id);
    if (found == lastSaveTimes_.end())
        return std::nullopt;
    return found->second;
}

std::optional<ProjectSaveFailure> ProjectManager::saveFailureOf(const Uuid& id) const {
    // One failure is held at a time, so a later failure of another project takes the place of an
    // earlier one.
    const auto& failure = saveFailure_.value();
    if (failure && failure->projectId == id)
        return failure;
    return std::nullopt;
}

Status ProjectManager::finishSave(const ProjectMetadata& row, const Result<ProjectFileIO::WriteOutcome>& outcome,
                                  SaveOrigin origin, std::shared_ptr<const TimelineProject> given) {
    // A conflict is an error as well, so it has to be picked out before the general failure below.
    if (!outcome && isChangedElsewhere(outcome.error()))
        return refuseSave(row, outcome.error(), origin, given);
    if (!outcome) {
        logMessage(LogCategory::error, "Failed to save project: " + logSafe(outcome.error().message));
        ProjectSaveFailure failure{row.id, row.name, folders_.projectsFolder(), writeFailureReason(outcome.error())};
        const auto& told = saveFailure_.value();
        // The first failure gets 1. If the autosave fails with number 3 and then fails again for
        // the same project, folder and reason, it stays 3; the same failure of a user's save
        // becomes 4.
        const uint64_t last = told ? told->occurrence : 0;
        // The same failure again from the timer keeps its number, so it is not told again; a
        // failure of the user's save, or another one, is.
        const bool repeated = told && origin == SaveOrigin::autosave && told->projectId == failure.projectId &&
                              told->folder == failure.folder && told->reason == failure.reason;
        failure.occurrence = repeated ? last : last + 1;
        saveFailure_.set(std::move(failure));
        isSaving_.set(false);
        return outcome.error();
    }
    // A write overtaken by a later one of the same file leaves the list to that later save.
    if (*outcome == ProjectFileIO::WriteOutcome::written) {
        lastSaveTimes_[row.id] = now_();
        lastSaveTime_.set(now_());
        // Only a failure of this project is cleared; one of another project still stands.
        if (saveFailureOf(row.id))
            saveFailure_.set(std::nullopt);
        if (saveConflictOf(row.id))
            saveConflict_.set(std::nullopt);
        putRecentRow(row);
        logMessage(LogCategory::save, "Project saved: " + logSafe(row.name));
        if (given)
            writtenProject_.set(std::move(given));
    }
    isSaving_.set(false);
    return Status::success();
}

void ProjectManager::updateRecentProjects(const TimelineProject& saved) {
    putRecentRow(ProjectMetadata::of(saved));
}

// Moves the project to the front of the list. The old row is erased before the new one is
// inserted, so an id is listed once and saving a listed project again does not push out the last
// row.
void ProjectManager::putRecentRow(ProjectMetadata row) {
    // A project that is written again belongs in the list again, even if it was removed from it
    // before.
    if (leftOut_.contains(row.id))
        rememberLeftOut({row.id}, false);
    std::vector<ProjectMetadata> rows = recentProjects_.value();
    std::erase_if(rows, [&](const ProjectMetadata& r) { return r.id == row.id; });
    rows.insert(rows.begin(), std::move(row));
    if (rows.size() > kMaxRecentProjects)
        rows.resize(kMaxRecentProjects);
    recentProjects_.set(std::move(rows));
    saveRecentProjects();
}

void ProjectManager::openProject(const Uuid& id, OpenCallback done) {
    loadProject(projectFile(id), std::move(done));
}

void ProjectManager::openProjectWithReason(const Uuid& id, ReadCallback done) {
    loadProjectFile(projectFile(id), std::move(done));
}

void ProjectManager::loadProject(const fs::path& file, OpenCallback done) {
    loadProjectFile(file, [done = std::move(done)](Result<TimelineProject> read) {
        done(read ? std::optional(std::move(read).value()) : std::nullopt);
    });
}

void ProjectManager::loadProjectFile(const fs::path& file, ReadCallback done) {
    assert(dispatcher_.isMainThread());
    readProjectFromDisk(file, [this, done = std::move(done)](Result<TimelineProject> read) {
        if (!read) {
            logMessage(LogCategory::error, "Failed to load project: " + logSafe(read.error().message));
            // The message is replaced by the sentence for the user after the original went to the
            // log; the code is kept, so callers can still test it.
            done(Error{readFailureReason(read.error()), read.error().code});
            return;
        }
        TimelineProject project = std::move(read).value();
        project.normalizedAfterLoad();
        sanitizeLoadedProject(project);
        logMessage(LogCategory::opened, "Project loaded: " + logSafe(project.name));
        done(std::move(project));
    });
}

// Looks at the entry itself, so a link whose target is missing counts as held, and so does an
// entry whose status cannot be read: only a clear "not found" gives false.
bool ProjectManager::holdsProject(const Uuid& id) const {
    std::error_code error;
    return fs::symlink_status(folders_.projectFile(id), error).type() != fs::file_type::not_found;
}

// Leans towards true: when a time cannot be read, or both are equal, the stored project counts as
// written since.
bool ProjectManager::projectWrittenSince(const Uuid& id, const fs::path& file) const {
    if (!holdsProject(id))
        return false;
    std::error_code storedError;
    std::error_code fileError;
    const fs::file_time_type stored = fs::last_write_time(folders_.projectFile(id), storedError);
    const fs::file_time_type written = fs::last_write_time(file, fileError);
    return storedError || fileError || stored >= written;
}

ProjectFileIdentity ProjectManager::identifyProjectFile(const fs::path& folder, const Uuid& fileId) {
    assert(dispatcher_.isMainThread());
    const fs::path list = folders_.projectsDirectory() / kReadProjectFilesFileName;
    std::vector<ReadProjectFile> read;
    // A list that cannot be read, such as one not made yet, is taken as empty without a log entry.
    if (const Result<std::string> text = readRegularFile(list, kMaxListFileBytes)) {
        auto rows = json::decodeDocument(*text, json::decodeValue<std::vector<ReadProjectFile>>);
        if (rows) {
            read = std::move(rows).value();
        } else {
            // Kept aside for a look, and a new list begun.
            logMessage(LogCategory::warning,
                       "The list of project files read cannot be decoded: " + logSafe(rows.error().message));
            (void)setFileAside(list);
        }
    }
    // The call below may change the rows of read, so this copy is what shows whether there is
    // anything to log or write.
    const std::vector<ReadProjectFile> known = read;
    const ProjectFileIdentity identity = model::identifyProjectFile(
        read, canonicalFolder(folder), fileId, [this](const Uuid& id) { return holdsProject(id); });
    // Pairs the rows by index, which relies on the call above keeping the known rows in their
    // places and adding new ones only behind them.
    for (size_t i = 0; i < known.size(); ++i)
        if (read[i].folder != known[i].folder)
            logMessage(LogCategory::info,
                       "The project file in " + logSafe(read[i].folder.string()) + " was read before in " +
                           logSafe(known[i].folder.string()) +
                           ": the same project, its folder moved, renamed or reached through a link");
    if (read != known) {
        const Result<std::string> text = json::encode(toJsonArray(read));
        // A failed write is only logged: the identity found is still returned, but the change to
        // the list is not kept on disk.
        if (Status written = text ? writeFileAtomically(list, *text) : Status(text.error()); !written)
            logMessage(LogCategory::error,
                       "Failed to save the list of project files read: " + logSafe(written.error().message));
    }
    return identity;
}

// The project's file stays on disk. The id is noted as left out only if a row was there, and a
// later save of the project lists it again through putRecentRow.
void ProjectManager::forgetRecentProject(const Uuid& id) {
    assert(dispatcher_.isMainThread());
    std::vector<ProjectMetadata> rows = recentProjects_.value();
    if (std::erase_if(rows, [&](const ProjectMetadata& r) { return r.id == id; }) == 0)
        return;
    recentProjects_.set(std::move(rows));
    saveRecentProjects();
    rememberLeftOut({id}, true);
    logMessage(LogCategory::deleted, "Project removed from the recent list: " + id.string());
}

Status ProjectManager::deleteProject(const Uuid& id) {
    assert(dispatcher_.isMainThread());
    std::error_code error;
    // Gives false without an error when the file is already gone, and the deletion then carries on
    // and succeeds.
    const bool removed = fs::remove(projectFile(id), error);
    // Returns before anything else is touched, so a project that could not be deleted keeps its
    // images and its row.
    if (error) {
        Status failure = Error{error.message(), error};
        logMessage(LogCategory::error, "Failed to delete project: " + logSafe(error.message()));
        return failure;
    }
    removeFlatFolder(folders_.backgroundsDirectory() / id.string());
    std::vector<ProjectMetadata> rows = recentProjects_.value();
    std::erase_if(rows, [&](const ProjectMetadata& r) { return r.id == id; });
    recentProjects_.set(std::move(rows));
    saveRecentProjects();
    // A file that was away as its row went is not listed again should it come back.
    rememberLeftOut({id}, !removed);
    logMessage(LogCategory::deleted, "Project deleted");
    return Status::success();
}

// Writes what recentProjects_ holds now, so callers set the new rows first. If writing fails, the
// list in memory stays ahead of the file.
void ProjectManager::saveRecentProjects() {
    assert(dispatcher_.isMainThread());
    const Result<std::string> text = json::encode(toJsonArray(recentProjects_.value()));
    Status written = text ? writeFileAtomically(folders_.projectsDirectory() / kRecentProjectsFileName, *text)
                          : Status(text.error());
    if (!written)
        logMessage(LogCategory::error, "Failed to save recent projects: " + logSafe(written.error().message));
}

void ProjectManager::writeProjectToDisk(TimelineProject project, const fs::path& file,
                                        std::function<void(Result<ProjectFileIO::WriteOutcome>)> done) {
    assert(dispatcher_.isMainThread());
    // Taken here rather than in the task, so that tickets follow the order of the requests,
    // whenever the writes run.
    const uint64_t ticket = fileIO_->takeTicket();
    auto written = std::make_shared<const TimelineProject>(std::move(project));
    unreported_->begin(ticket, written, file);
    // The task holds shared pointers to what it uses instead of this, so it can still finish the
    // write after the manager is gone.
    runFileWork([io = fileIO_, unreported = unreported_, written, file, ticket, main = &dispatcher_.mainQueue(),
                 alive = std::weak_ptr(alive_), done = std::move(done)] {
        auto outcome = io->write(*written, file, ticket);
        // Noted on the file queue rather than in the callback below: finishFileWork occupies the
        // main thread, so that callback cannot run before left() is asked for.
        unreported->finish(ticket, outcome ? std::nullopt : std::optional(outcome.error().message));
        main->async([alive, unreported, ticket, done, outcome = std::move(outcome)] {
            unreported->reported(ticket);
            if (alive.lock())
                done(outcome);
        });
    });
}

void ProjectManager::readProjectFromDisk(const fs::path& file, std::function<void(Result<TimelineProject>)> done) {
    assert(dispatcher_.isMainThread());
    runFileWork(
        [io = fileIO_, file, main = &dispatcher_.mainQueue(), alive = std::weak_ptr(alive_), done = std::move(done)] {
            // What is read is what the next save of this file expects to find there.
            auto project = std::make_shared<Result<TimelineProject>>(io->readAndRemember(file));
            // The result sits behind a shared pointer because the captures of this lambda are
            // const; the project can still be moved out of it instead of copied.
            main->async([alive, done, project] {
                if (alive.lock())
                    done(std::move(*project));
            });
        });
}

// Once finishFileWork has released the queue, the work runs before this returns, on the main
// thread. Its completion still goes through the main queue.
void ProjectManager::runFileWork(dispatch::Task work) {
    if (fileIOQueue_)
        fileIOQueue_->async(std::move(work));
    else
        work();
}

// Waits in two steps, so that a slow quit is logged early. With 10 s of patience and a notice of 2
// s it waits 2 s, logs what is still being written, and waits 8 s more; when patience is no longer
// than the notice, the second wait is zero.
FileWorkAtQuit ProjectManager::finishFileWork(dispatch::Duration patience) {
    assert(dispatcher_.isMainThread());
    if (fileIOQueue_) {
        // The queue runs its tasks in order: once this one runs, every earlier one has. Shared with
        // the task, which may run after this returns.
        const auto reached = std::make_shared<std::promise<void>>();
        std::future<void> done = reached->get_future();
        fileIOQueue_->async([reached] { reached->set_value(); });
        const dispatch::Duration notice = std::min(patience, kFileWorkNotice);
        if (done.wait_for(notice) != std::future_status::ready) {
            const std::string running = unreported_->runningNames();
            logMessage(LogCategory::warning,
                       "Glimra waits up to " +
                           std::to_string(std::chrono::ceil<std::chrono::seconds>(patience).count()) +
                           " s for its file work as it quits" +
                           (running.empty() ? std::string() : "; still being written: " + running));
        }
        if (done.wait_for(patience - notice) != std::future_status::ready) {
            const std::string running = unreported_->runningNames();
            logMessage(LogCategory::error, "Glimra stops waiting for its file work as it quits" +
                                               (running.empty() ? std::string() : "; still being written: " + running));
            // The queue is kept, since its tasks may still be running, and the false tells the
            // caller so.
            return {false, unreported_->left()};
        }
        // The last reference: its thread is joined here.
        fileIOQueue_.reset();
    }
    // Being drained does not mean that the writes succeeded: left() is asked for after the last
    // task, when each outcome has been noted.
    return {true, unreported_->left()};
}

// Called for its effect of creating the projects folder; holdsProject asks folders_ directly and
// so creates nothing.
std::filesystem::path ProjectManager::projectFile(const Uuid& id) const {
    folders_.projectsDirectory();
    return folders_.projectFile(id);
}

void ProjectManager::sanitizeLoadedProject(TimelineProject& project) {
    model::sanitizeLoadedProject(project, folders_.projectsDirectory());
}

}  // namespace glimra::model
