#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Glimra/model/background_library.h"
#include "Glimra/model/file_work_at_quit.h"
#include "Glimra/model/project_file_io.h"
#include "Glimra/model/project_folders.h"
#include "Glimra/model/project_metadata.h"
#include "Glimra/model/read_project_file.h"
#include "Glimra/model/timeline_project.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"
#include "platform/foundation/instant.h"
#include "platform/foundation/result.h"

// The project store: keeps the editor's projects as one ".glimra" file each in the projects
// folder, opens them again by identifier, deletes them, keeps the list of recently saved projects
// beside them and autosaves the project open in the editor.
//
// Thread: main. Every operation is called on the main thread and every callback comes back there;
// only the coding, reading and writing of project files runs on the serial queue
// "glimra.projectmanager.fileio", on a copy. Log lines go to standard output.
namespace glimra::model {

// A project file that could not be written, as the window tells it.
struct ProjectSaveFailure {
    Uuid projectId;
    std::string projectName;
    std::filesystem::path folder;  // where the file was to be written
    std::string reason;            // in words, for the window ("The disk is full.")
    // Grows with each failure the window should tell: an autosave that fails again in the same way
    // keeps the number it had.
    uint64_t occurrence = 0;

    bool operator==(const ProjectSaveFailure&) const = default;
};

// A save refused because the project's file changed since this store last read or wrote it
// (another Glimra, a sync tool or an editor wrote it): the window asks what becomes of its version.
struct ProjectSaveConflict {
    Uuid projectId;
    std::string projectName;
    std::filesystem::path file;
    // Grows with each refusal the window should ask about: an autosave refused again keeps the
    // number it had.
    uint64_t occurrence = 0;

    bool operator==(const ProjectSaveConflict&) const = default;
};

// Who asked for a save: the user (the save command, the rename), the timer, or the editor's way out
// (closing it, quitting, the stop signal), after which no window is left to ask about a file that
// changed elsewhere.
enum class SaveOrigin { user, autosave, leaving };

// The project with an identifier of its own and " (Copy)" after its name, to be saved beside the
// one it was copied from.
TimelineProject copyAsProjectOfItsOwn(TimelineProject project);

class ProjectManager {
public:
    using Clock = std::function<Instant()>;
    using SaveCallback = std::function<void(const Status&)>;
    using OpenCallback = std::function<void(std::optional<TimelineProject>)>;
    using ReadCallback = std::function<void(Result<TimelineProject>)>;

    static constexpr size_t kMaxRecentProjects = 20;
    static constexpr dispatch::Duration kAutoSaveInterval = std::chrono::seconds(30);
    static constexpr dispatch::Duration kAutoSaveQuietTime = std::chrono::seconds(2);
    // How long the quit waits for the file work asked for: far longer than a project file takes on
    // a slow, busy disk, and not for ever on one that no longer answers (a network folder gone).
    static constexpr dispatch::Duration kFileWorkPatience = std::chrono::seconds(30);
    // How long the quit waits before the log says what it waits for.
    static constexpr dispatch::Duration kFileWorkNotice = std::chrono::seconds(1);

    // Reads the recent list at once. The dispatcher must outlive the store; `now` gives the
    // wall-clock time that saves record.
    ProjectManager(dispatch::Dispatcher& dispatcher, ProjectFolders folders, Clock now = Instant::now);
    ~ProjectManager();
    ProjectManager(const ProjectManager&) = delete;
    ProjectManager& operator=(const ProjectManager&) = delete;

    // The application's store, made at first use on the dispatcher given to setSharedDispatcher(),
    // which the application calls once at start-up; the folders follow the user's Movies folder.
    static ProjectManager& shared();
    static void setSharedDispatcher(dispatch::Dispatcher& dispatcher);
    // As the program quits, while the dispatcher is still there: waits until the file work already
    // asked for (saves, reads) is done, then ends the file queue's thread, which the shared store
    // would otherwise keep past the program's statics. File work asked for later runs on the calling
    // thread; its callbacks still come back through the main queue. The wait lasts at most
    // `patience`; the log names the projects still being written once it has lasted
    // kFileWorkNotice. Where the work is not done by then, its thread is left running (`ended`
    // false), and the caller ends the process without the statics that work may still use. The
    // account names each project not written: still being written, or failed with its outcome told
    // to no one (the main loop had ended, or the write was the quit's own: stopAutoSave).
    FileWorkAtQuit finishFileWork(dispatch::Duration patience = kFileWorkPatience);

    // Most recent first, at most 20 rows.
    dispatch::Published<std::vector<ProjectMetadata>>& recentProjects() { return recentProjects_; }
    // True from the start of a save until it ends; two overlapping saves turn it false when the
    // first of them ends.
    dispatch::Published<bool>& isSaving() { return isSaving_; }
    // The time of the last successful save in this run.
    dispatch::Published<std::optional<Instant>>& lastSaveTime() { return lastSaveTime_; }
    // The project as the last successful save was given it, before the save dated it (the user's
    // save and the autosave alike): an editor whose project is still this value has nothing unsaved.
    dispatch::Published<std::shared_ptr<const TimelineProject>>& writtenProject() { return writtenProject_; }
    // The time this project's file was last written in this run; none before its first write.
    std::optional<Instant> lastSaveTimeOf(const Uuid& id) const;
    // The last failed save, until a save of the same project succeeds. A failure of the user's
    // save is always told anew; an autosave failing again for the same reason is not.
    dispatch::Published<std::optional<ProjectSaveFailure>>& saveFailure() { return saveFailure_; }
    // The failure of this project's last save, if it failed.
    std::optional<ProjectSaveFailure> saveFailureOf(const Uuid& id) const;
    // The last save refused because its file changed elsewhere, until a save of that project
    // succeeds or the window settles it.
    dispatch::Published<std::optional<ProjectSaveConflict>>& saveConflict() { return saveConflict_; }
    std::optional<ProjectSaveConflict> saveConflictOf(const Uuid& id) const;
    // The window has answered the refusal of project `id`: it is no longer told.
    void settleSaveConflict(const Uuid& id);
    // The file of project `id` as it is now (or its absence) becomes what this store last saw of it,
    // so that the next save replaces it: the user chose to replace it, or it is known to be older
    // than the project about to be saved. Runs in order with the saves asked for before and after.
    void acceptProjectFileAsSeen(const Uuid& id);

    // Writes a copy with modifiedAt set to now to "<id>.glimra", then moves its row to the front of
    // the recent list. `done` gets the outcome (also logged); the caller's project is not changed.
    // A file that changed since this store last read or wrote it (or any file there, where it never
    // did) is not replaced, though a missing one is written anew: the save fails with an error that
    // isChangedElsewhere() recognises, and the store publishes the conflict (saveConflict) for the
    // window to ask about; a save as the editor goes (SaveOrigin::leaving) instead keeps the project
    // beside it as a project of its own (copyAsProjectOfItsOwn), logs where, and succeeds.
    void saveProject(TimelineProject project, SaveCallback done = {}, SaveOrigin origin = SaveOrigin::user);
    // Writes the project as a project file at `file`, a place the user chose when the projects
    // folder cannot be written; before it returns. The store's own file and list stay as they are.
    Status saveProjectCopy(const TimelineProject& project, const std::filesystem::path& file);
    // The project in "<id>.glimra", normalised and repaired; nothing (and a log line) when the file
    // is missing, unreadable or does not decode.
    void openProject(const Uuid& id, OpenCallback done);
    void loadProject(const std::filesystem::path& file, OpenCallback done);
    // The project in `file`, read and repaired as above, or the reason in words why it cannot be read.
    void loadProjectFile(const std::filesystem::path& file, ReadCallback done);
    // The same, with the reason in words when the project cannot be read (readFailureReason), for
    // the window to show; the log has the detail.
    void openProjectWithReason(const Uuid& id, ReadCallback done);
    // The store holds a project under `id`: its file, or anything else in its place. A place that
    // cannot be looked at counts as held, so that no project is made anew over it.
    bool holdsProject(const Uuid& id) const;
    // The store's file of the project `id` was written after `file` was, or at the same moment: the
    // project changed in the store since `file` was written. False when the store holds no such
    // file; true where either time cannot be read while the store holds something there.
    bool projectWrittenSince(const Uuid& id, const std::filesystem::path& file) const;
    // Where the project of the "project.json" in `folder` whose project has the id `fileId` is in the
    // store (identifyProjectFile): the files read are listed in "read_project_files.json" beside the
    // recent list, which is written when a row is added or follows its folder (a failed write is logged).
    ProjectFileIdentity identifyProjectFile(const std::filesystem::path& folder, const Uuid& fileId);
    // Takes the project's row out of the recent list (and its file); the project file stays as it is,
    // and stays out of the list at later starts until the project is saved again.
    void forgetRecentProject(const Uuid& id);
    // Empties the recent list at the user's word and writes it; the projects it held stay out of it
    // at later starts, each until it is saved again.
    void clearRecentProjects();
    // Why the project `id` cannot be opened now, in words (its file is not in the projects folder,
    // is no regular file, or cannot be looked at), looked at as this is called; none while its file
    // is there.
    std::optional<std::string> unavailableReason(const Uuid& id) const;
    // Removes the project's file, the images directly inside its backgrounds folder and then that
    // folder (nothing recursive, no link followed), and its row. A file that is already gone counts
    // as removed (and is not listed again should it come back); any other failure to remove it
    // changes nothing and is returned.
    Status deleteProject(const Uuid& id);

    // The recent list file: read once at creation, written after every change. Every row stays, also
    // one whose project file is not there now (it is logged, and opens once the file is back); a row
    // leaves the list only at the user's word (forgetRecentProject, clearRecentProjects,
    // deleteProject) or under the 20-row limit. After the rows, while there is room, come the project
    // files in the projects folder that no row names and that the user did not take out of the list,
    // the latest first: they are read on the file queue and listed when that is done. The start
    // writes nothing; the rows listed again reach the file with the list's next change.
    void loadRecentProjects();
    void updateRecentProjects(const TimelineProject& saved);
    void saveRecentProjects();

    // The file work on the file queue; `done` runs on the main thread.
    void writeProjectToDisk(TimelineProject project, const std::filesystem::path& file,
                            std::function<void(Result<ProjectFileIO::WriteOutcome>)> done);
    void readProjectFromDisk(const std::filesystem::path& file, std::function<void(Result<TimelineProject>)> done);
    // On the file queue, or at once where it has been ended.
    void runFileWork(dispatch::Task work);

    // The repair of a loaded project, resolving stored paths against the projects folder.
    void sanitizeLoadedProject(TimelineProject& project);

    // The folders, each created on use; the background path is resolved below the projects folder.
    std::filesystem::path projectsDirectory() const { return folders_.projectsDirectory(); }
    std::filesystem::path backgroundsDirectory() const { return folders_.backgroundsDirectory(); }
    std::optional<std::filesystem::path> backgroundImageURL(const std::optional<std::string>& storedPath) const {
        return folders_.backgroundImageURL(storedPath);
    }
    const ProjectFolders& folders() const { return folders_; }

    // The background image library (background_library.h) on this store's folders.
    Result<BackgroundImport> importBackgroundPNG(const std::filesystem::path& picked, const Uuid& projectId,
                                                 double requestedWidth, double requestedHeight) const {
        return model::importBackgroundPNG(folders_, picked, projectId, requestedWidth, requestedHeight);
    }
    void removeCustomBackground(const std::optional<std::string>& relativePath, const Uuid& projectId) const {
        model::removeCustomBackground(folders_, relativePath, projectId);
    }
    // Needs no store: the projects folder of the user's Movies folder. Any thread.
    static graphics::Frame loadBackgroundImage(const std::optional<std::string>& relativePath) {
        return model::loadBackgroundImage(ProjectFolders::fromEnvironment(), relativePath);
    }

    // Autosave of the editor's project: a value that has stayed unchanged for 2 s becomes the pending
    // save, and a timer writes what is pending every 30 s. The value the project holds when this is
    // called is not a change: a project that is never changed is never written. Starting again for
    // another editor first saves what the previous one left, pending or still inside its 2 s.
    void enableAutoSave(dispatch::Published<TimelineProject>& project);
    // Hands the pending project, if any, to saveProject() and returns before the save runs.
    void flushPendingSave();
    // At termination: stops the timer and the observation and writes the editor's latest value,
    // pending or still inside its 2 s, before it returns; the outcome of that write (success when
    // there was nothing to write). Where the file changed elsewhere, the value is kept beside it as
    // for SaveOrigin::leaving. A failure stays in finishFileWork's account.
    Status stopAutoSave();
    // The editor holds `project` as its file holds it (it was just read again): the autosave does
    // not write it back.
    void skipAutoSaveOf(const TimelineProject& project);

    const std::optional<TimelineProject>& pendingSave() const { return pendingSave_; }
    // The editor's project changed since the autosave last took it: pending, or inside its 2 s.
    bool hasUnwrittenChanges() const { return pendingSave_.has_value() || unsettled_ != nullptr; }
    // The same, for the project `id` only.
    bool hasUnwrittenChangesOf(const Uuid& id) const;
    bool isAutoSaveRunning() const { return autoSaveTimer_.isActive(); }

private:
    static constexpr const char* kRecentProjectsFileName = "recent_projects.json";

    // The project's file, creating the projects folder.
    std::filesystem::path projectFile(const Uuid& id) const;
    void putRecentRow(ProjectMetadata row);
    // The project files of the projects folder that no row names, read on the file queue and
    // listed after the rows while there is room.
    void relistUnnamedProjectFiles();
    void addRelistedRows(const std::vector<ProjectMetadata>& rows);
    // The projects the user took out of the recent list, kept in a file beside it so that the start
    // does not list them again: the ids join it (`left`) or leave it; written when it changes.
    void rememberLeftOut(const std::vector<Uuid>& ids, bool left);
    // `given`: the project as the save was given it, when known.
    Status finishSave(const ProjectMetadata& row, const Result<ProjectFileIO::WriteOutcome>& outcome, SaveOrigin origin,
                      std::shared_ptr<const TimelineProject> given = nullptr);
    // A save refused because its file changed elsewhere: told to the window, or, as the editor goes,
    // the project kept beside it.
    Status refuseSave(const ProjectMetadata& row, const Error& refusal, SaveOrigin origin,
                      const std::shared_ptr<const TimelineProject>& given);
    // Writes the project as a project of its own in the projects folder and lists it; before it returns.
    Status keepAsProjectOfItsOwn(const TimelineProject& project, const std::filesystem::path& changedFile);
    void keepLatestEditorValue(std::shared_ptr<const TimelineProject> project);
    std::optional<TimelineProject> takeLatestEditorValue();

    dispatch::Dispatcher& dispatcher_;
    const ProjectFolders folders_;
    const Clock now_;
    std::shared_ptr<dispatch::Queue> fileIOQueue_;  // null once finishFileWork() has ended it
    std::shared_ptr<ProjectFileIO> fileIO_;
    std::shared_ptr<UnreportedWrites> unreported_ = std::make_shared<UnreportedWrites>();
    std::shared_ptr<int> alive_;  // callbacks coming back to the main thread hold it weakly

    dispatch::Published<std::vector<ProjectMetadata>> recentProjects_;
    dispatch::Published<bool> isSaving_;
    dispatch::Published<std::optional<Instant>> lastSaveTime_;
    dispatch::Published<std::optional<ProjectSaveFailure>> saveFailure_;
    dispatch::Published<std::optional<ProjectSaveConflict>> saveConflict_;
    uint64_t conflictsTold_ = 0;
    dispatch::Published<std::shared_ptr<const TimelineProject>> writtenProject_;
    std::map<Uuid, Instant> lastSaveTimes_;
    std::set<Uuid> leftOut_;      // taken out of the recent list by the user
    bool relistPending_ = false;  // the folder's unnamed project files are being read

    dispatch::TimerHandle autoSaveTimer_;
    dispatch::TimerHandle quietTimer_;
    // The editor's latest value, inside its 2 s: shared with the editor, copied only when it settles.
    std::shared_ptr<const TimelineProject> unsettled_;
    std::optional<TimelineProject> pendingSave_;
    dispatch::Subscription cancellables_;
};

}  // namespace glimra::model
