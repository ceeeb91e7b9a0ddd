#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Glimra/app/core/app_state.h"
#include "Glimra/app/core/glimra_notice.h"
#include "Glimra/app/core/project_opener.h"
#include "Glimra/app/core/recorder_engine.h"
#include "Glimra/app/core/recorder_rules.h"
#include "Glimra/capture/recording_countdown.h"
#include "Glimra/editor/imported_file_check.h"
#include "Glimra/editor/intake_probes.h"
#include "Glimra/editor/timeline_editor.h"
#include "Glimra/model/app_settings.h"
#include "Glimra/model/project_manager.h"
#include "Glimra/model/recovered_projects.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/dispatch/published.h"

namespace glimra::app {

// The content of the application's one window, without its widgets: the state that the recorder
// screen, the editor mode, the sheets and the alerts share, and every operation their controls
// call. The window shows the recorder screen until an editor is loaded and showEditor is set, and
// returns to it when the editor is closed (the editor stays loaded).
//
// Work that outlives a call (loading media, opening a saved project, saving on close, the timed
// prompt and notices) holds the view weakly: once the view is gone it changes nothing.
// Thread: main, for every call, value and callback.
class ContentView {
public:
    using EditorPtr = std::shared_ptr<editor::TimelineEditor>;
    // Makes the editor of a project, with its live preview attached.
    using EditorFactory = std::function<EditorPtr(model::TimelineProject)>;
    // Runs the modal file chooser for movie files; the chosen files in the chooser's order, none
    // when it was cancelled.
    using VideoFileChooser = std::function<std::vector<std::filesystem::path>()>;

    enum class SecondSourceMode { none, device, screen };

    struct Dependencies {
        dispatch::Dispatcher& dispatcher;
        RecorderEngine& recorder;
        model::AppSettings& settings;
        model::ProjectManager& projectManager;
        AppState& appState;
        EditorFactory makeEditor;
        VideoFileChooser chooseVideoFiles;
        // The present moment, for the relative dates of the recent projects.
        std::function<Instant()> now = Instant::now;
        // Starts a new instance of the application and ends this one (after a permission that
        // needs a restart); a failure shows in the "Error" alert.
        std::function<void()> relaunch = {};
        // Runs the modal save panel for a copy of a project that cannot be saved in its own folder,
        // starting from the file name given; the chosen file, none when it was cancelled.
        std::function<std::optional<std::filesystem::path>(const std::string& suggestedName)> chooseProjectCopyFile =
            {};
        // How the import looks at the chosen files before it makes a project of them.
        std::shared_ptr<editor::MediaProbe> importProbe = editor::makeFileMediaProbe();
        // Where a quit without asking keeps the edits it cannot save, for the next start to offer.
        std::filesystem::path recoveryFolder = model::RecoveredProjects::folderIn(FolderLocations::fromEnvironment());
        // Whether an export that the loaded editor does not run is under way (the canvas batches),
        // which quitting would cancel; none: no such export.
        std::function<bool()> otherExportRunning = {};
    };

    // What the user is doing when the open project has to be saved first.
    enum class Leaving { closeEditor, openAnother, quit };
    // The open project could not be saved as the user leaves it: the window asks what to do.
    struct UnsavedProjectQuestion {
        model::ProjectSaveFailure failure;
        Leaving leaving;
        bool operator==(const UnsavedProjectQuestion&) const = default;
    };
    enum class UnsavedProjectAnswer { saveAgain, saveElsewhere, discard, cancel };
    // The user quits while the session's takes are in no project yet ("Done" not pressed): the
    // window asks whether to make the project first or to leave the files where they are.
    struct UnfiledTakesQuestion {
        int clips = 0;                 // the takes in no project and the one that records or is being saved
        bool takeRunning = false;      // a take records or is being saved; it is saved before quitting
        std::filesystem::path folder;  // where the take files are
        // The project that holds the session's other takes, which "make project" adds these to;
        // empty when no project holds any.
        std::string sessionProject;
        bool operator==(const UnfiledTakesQuestion&) const = default;
    };
    enum class UnfiledTakesAnswer { makeProject, quitAndKeep, cancel };

    // Delays of the timed steps.
    static constexpr dispatch::Duration kEntryDelay = std::chrono::milliseconds(100);
    static constexpr dispatch::Duration kPromptDelay = std::chrono::milliseconds(500);
    static constexpr dispatch::Duration kNoticeLifetime = std::chrono::seconds(4);
    // How long a quit waits for what its answer started (a take saved, the session's project made)
    // before a new request to quit asks again instead of waiting with it.
    static constexpr dispatch::Duration kQuitPatience = std::chrono::seconds(10);
    // Opacity of the Sources card while the sources are fixed.
    static constexpr double kLockedSourcesOpacity = 0.62;

    explicit ContentView(Dependencies dependencies);
    ~ContentView();
    ContentView(const ContentView&) = delete;
    ContentView& operator=(const ContentView&) = delete;

    // ---- state
    dispatch::Published<bool> showingCountdown{false};
    dispatch::Published<bool> showingSettings{false};  // each toggle brings the recording settings into view
    dispatch::Published<bool> showingProjectSheet{false};
    dispatch::Published<bool> showingNewProjectPrompt{false};
    dispatch::Published<std::string> newProjectName;
    dispatch::Published<std::optional<model::ProjectMetadata>> pendingProjectDeletion;
    dispatch::Published<std::optional<model::ProjectMetadata>> pendingProjectDeletionFinalConfirm;
    dispatch::Published<EditorPtr> loadedEditor;
    dispatch::Published<bool> showEditor{false};
    dispatch::Published<bool> appeared{false};
    dispatch::Published<SecondSourceMode> secondSourceMode{SecondSourceMode::none};
    dispatch::Published<std::optional<GlimraNotice>> notice;
    // A saved project that could not be opened, for the window's alert: its row, and why.
    struct ProjectOpenFailure {
        model::ProjectMetadata project;
        std::string reason;
        bool operator==(const ProjectOpenFailure&) const = default;
    };
    dispatch::Published<std::optional<ProjectOpenFailure>> projectOpenFailure;
    // Set while the window asks what to do with a project whose save failed; one at a time.
    dispatch::Published<std::optional<UnsavedProjectQuestion>> unsavedProjectQuestion;
    // Whether the sound server that lists the microphones answers; the application keeps it current.
    dispatch::Published<bool> soundServerReachable{true};
    // Set while the window asks what to do with the session's takes as the user quits.
    dispatch::Published<std::optional<UnfiledTakesQuestion>> unfiledTakesQuestion;
    // A copy of edits that an earlier run could not save as it was made to quit, while the window
    // tells where it is and offers to open it; one at a time.
    dispatch::Published<std::optional<std::filesystem::path>> recoveredProject;
    // Set while the window asks whether to quit though an export is in progress, which the quit
    // would cancel.
    dispatch::Published<bool> exportInProgressQuestion{false};

    RecorderEngine& recorder() { return deps_.recorder; }
    model::AppSettings& settings() { return deps_.settings; }
    model::ProjectManager& projectManager() { return deps_.projectManager; }
    capture::CountdownOverlay& countdown() { return *countdown_; }
    Instant now() const { return deps_.now(); }
    dispatch::Dispatcher& dispatcher() { return deps_.dispatcher; }

    // ---- the window (main window)
    bool canStartRecording() const;
    bool sourcesLocked() const;
    // The editor is on screen: showEditor with an editor loaded.
    bool isEditorMode() const { return showEditor.value() && loadedEditor.value() != nullptr; }
    // The content appeared: sets up capture and offers the copies of edits that earlier runs kept in
    // the recovery folder (the first time only), fades the recorder in after 0.1 s and, without a
    // current recording project, asks for one 0.5 s from now.
    void setUpOnAppear();
    // The application became active again: re-reads the screen's sources when the screen is the
    // second source.
    void handleApplicationActivated();
    // The editor's close action: saves `shownEditor`, then returns to the recorder screen; when the
    // save fails the window asks first (unsavedProjectQuestion).
    void closeEditor(const EditorPtr& shownEditor);
    // The window is about to quit: true when nothing is lost by quitting now. Takes of a session
    // not yet made into a project are asked about first (unfiledTakesQuestion). Then, when the
    // loaded editor needs saving or the store holds changes not yet written, the editor is saved,
    // the window asks when that fails, and `quit` runs once the project is saved or the user let it
    // go; a cancelled question never runs it. `quit` is expected to ask again, through the window's
    // close: the answers given stand for that request. A request while a question is open shows it
    // again; one while the answer's work runs goes with it, or, once that has taken longer than
    // kQuitPatience, asks anew. Once all that is settled, an export in progress (the loaded editor's,
    // or another one: Dependencies::otherExportRunning) is asked about last
    // (exportInProgressQuestion), as the quit would cancel it.
    bool requestQuit(std::function<void()> quit);
    // The answer to exportInProgressQuestion: with `quit`, the quit goes on and cancels the export as
    // the program ends; otherwise nothing ends, the export goes on, and a later quit asks anew.
    void answerExportInProgress(bool quit);
    // The answer to unfiledTakesQuestion. "Make project" finishes the session as "Done" does and
    // quits once the session's project is written; "quit and keep" leaves the files in their folder
    // and quits once a running take is saved. A take that fails meanwhile stops the quit: its error
    // shows instead. So does a session's project that cannot be made (the session then goes on), and
    // a cancelled question about the project that was open (everything stays as it was).
    void answerUnfiledTakes(UnfiledTakesAnswer answer);
    // The answer to unsavedProjectQuestion. "Save Elsewhere" runs the save panel and writes a copy
    // there; a save that fails again asks again.
    void answerUnsavedProject(UnsavedProjectAnswer answer);
    // Quitting was settled: the project was saved, saved elsewhere or let go by the user.
    bool quitApproved() const { return quitApproved_; }
    // The system asks the program to end and no one is there to answer (a stop signal, the desktop
    // session's request to save): from now on requestQuit asks nothing. A running take is stopped
    // and saved, the session's takes stay in their folder as "Quit and Keep Clips" leaves them, and
    // the open editor's latest edits are written; a question the window shows is answered that way
    // (a failed save is tried once more), and so is the "Save Elsewhere" chooser once the window has
    // closed it without a file; an export in progress is not asked about, and ends with the program. A take that fails
    // is logged and does not stop the quit, and no new take starts. Edits that cannot be saved are kept as a new copy
    // in the recovery folder, which the next start offers (recoveredProject), and the quit goes on; a copy that cannot
    // be written either is logged, and lostEdits() tells it. The quit itself is the window's close, as for requestQuit.
    void quitWithoutAsking();
    bool quittingWithoutAsking() const { return unattended_; }
    // Edits were lost: a quit without asking could neither save them nor keep a copy of them. The
    // program then ends with a failure status.
    bool lostEdits() const { return lostEdits_; }
    // The desktop session asks the program to save, and may yet be cancelled by another program:
    // the loaded editor's project is written now when it has unwritten work (a failure is logged,
    // nothing is asked). Nothing ends: the running take goes on, the takes stay where they are, and
    // a logout that goes ahead sends the stop signal that quits (quitWithoutAsking).
    void saveWithoutAsking();
    // The answer to recoveredProject: with `open`, the copy opens in the editor and is saved into the
    // store as its project (a failure to read it shows in the "Error" alert); where the stored project
    // was saved after the copy was kept, the copy is saved as a project of its own instead,
    // "<name> (Recovered)", and a notice names it. Either way the copy is
    // told and stays where it is, and the next copy not yet told, if any, is offered. Once the quit
    // goes on without asking, an answer changes nothing: the next start offers the copy again.
    void answerRecoveredProject(bool open);
    // The "Error" alert was dismissed, by its button or otherwise: once per dismissal.
    void dismissError();
    // The alert of a project that could not be opened was answered: with `removeRow`, the project's
    // row leaves the recent list (Open Recent and the projects sheet); its file is never touched.
    void answerProjectOpenFailure(bool removeRow);

    void relaunchApplication() {
        if (deps_.relaunch)
            deps_.relaunch();
    }

    // ---- opening the editor from a session
    // The loaded editor again, or an editor on the recorder's takes or last recording (nothing while
    // the ended session's editor is on its way). When the loaded editor holds the session's project,
    // the session's takes it lacks are added to it first.
    void openTimelineEditor();
    void loadSavedTimelineProject(const std::filesystem::path& folder);
    StartTrims computeStartTrimOffsets() const;
    // The recording folder of the current project under the base directory, when there is one.
    std::optional<std::filesystem::path> currentProjectFolder() const;

    // Runs once an editor that was asked for shows, with it, or with why it does not: a reason, or
    // an empty one when the user kept the project that was open.
    using Opened = std::function<void(Result<EditorPtr>)>;

    // ---- phone backups and notices
    void presentLoadedEditor(const EditorPtr& editor, Opened shown = {});
    void applyBackupReplacementToEditor(const model::RemoteBackupReplacement& replacement);
    void showNotice(std::string title, std::optional<std::string> detail, GlimraNoticeStyle style);
    // The settings publish each failure once: each is told.
    void showStorageProblem(const std::optional<model::StorageProblem>& problem);
    void requestPhoneBackupDeletion(const std::string& sessionID);

    // ---- import, saved projects
    // Runs the file chooser and looks at the first two chosen files, one at a time. A file that
    // cannot be imported (no movie, no picture, no length) is refused in the "Error" alert with its
    // name and the reason, and no project is made; otherwise the files open in a new editor, with a
    // warning notice for a file that ends before its stated length.
    void importVideoFiles();
    void presentSavedProjectEditor(const EditorPtr& editor, Opened shown = {});

    // ---- header
    bool showsTimelineButton() const;

    // ---- record controls
    void toggleRecording();
    void deleteLastTake() { deps_.recorder.deleteTake(); }
    void finishRecordingSession() { deps_.recorder.finishRecordingSession(); }

    // ---- new session prompt
    std::vector<model::ProjectMetadata> newSessionRecentProjects() const;
    int newSessionSheetHeight() const;
    void createProjectFromPrompt();
    void skipNewSessionPrompt() { showingNewProjectPrompt.set(false); }
    void openRecentProjectFromPrompt(const model::ProjectMetadata& project);

    // ---- projects sheet and deletion
    void createProjectFromSheet();
    void selectRecordingProject(const model::Project& project) { deps_.settings.setCurrentProject(project); }
    void clearCurrentProject();
    void openSavedProject(const model::ProjectMetadata& project);
    void requestProjectDeletion(const model::ProjectMetadata& project);
    void cancelProjectDeletion() { pendingProjectDeletion.set(std::nullopt); }
    void continueProjectDeletion();
    void cancelFinalProjectDeletion() { pendingProjectDeletionFinalConfirm.set(std::nullopt); }
    void confirmProjectDeletion();

private:
    // Makes an editor with the window's backup-deletion relay.
    EditorPtr makeEditor(model::TimelineProject project);
    // Saves the loaded editor first when it needs saving and `next` replaces it, then puts `next`
    // in loadedEditor and runs `then`; a failed save asks the user first.
    void replaceLoadedEditor(EditorPtr next, std::function<void()> then, std::function<void()> cancelled = {});
    // Saves `editor` (always, or only when it needs saving) and runs `proceed` once it is saved; when
    // the save fails, asks the user and runs `proceed` only as the answer allows.
    // `cancelled`, when given, runs when the user cancels the question; such a leave is part of a
    // longer step, which a second way out of the same editor does not replace.
    void leaveEditor(const EditorPtr& editor, Leaving leaving, bool alwaysSave, std::function<void()> proceed,
                     std::function<void()> cancelled = {});
    void saveLeavingEditor();
    // The takes the session holds that no project holds yet, as the question about them.
    std::optional<UnfiledTakesQuestion> unfiledTakes() const;
    // Asks the question about the session's takes, or, with no one to answer, keeps them in their folder.
    void askOrKeepTakes(UnfiledTakesQuestion question);
    // The answer about the takes in `folder`, once the question is off the screen.
    void answerUnfiledTakes(UnfiledTakesAnswer answer, const std::filesystem::path& folder);
    // Runs the quit the user answered "quit and keep" for once the take is saved; stops a quit whose
    // take failed.
    void continueQuitAfterTakes();
    bool takeFailedSinceAnswer() const;
    // `quit`, with quitting approved: the close it starts goes without asking.
    std::function<void()> approvedQuit(std::function<void()> quit);
    // The last step of requestQuit once nothing else holds the quit: true, unless an export is in
    // progress that the user has not agreed to cancel, which is asked about first.
    bool quitDespiteExport(std::function<void()> quit);
    bool exportRunning() const;
    void askAboutLeavingEditor(const Error& error);
    // Keeps the project that a quit without asking could not save as a copy in the recovery folder.
    void keepRecoveryCopy(const model::TimelineProject& project);
    // Gives the recovered copy read from `copy` an id and a name of its own (named in a notice) where
    // the store's project was saved after the copy was kept, so that opening it loses neither.
    void keepNewerStoredProject(model::TimelineProject& recovered, const std::filesystem::path& copy);
    // Offers the next copy of recoveredToTell_, if any.
    void offerNextRecoveredProject();
    // The start's prompt for a new project's name, once no recovered copy is being offered.
    void promptForNewProject();
    void finishLeaving();
    void showLoadedEditor(const EditorPtr& editor, Opened shown = {});
    // Tells `shown`, when given, that the user kept the project that was open.
    static std::function<void()> keptOpenProject(const Opened& shown);
    void loadTakesIntoEditor(const EditorPtr& editor, const StartTrims& trims, Opened shown);
    // Opens the folder's "project.json" with the session's takes added: the file's project while the
    // store does not hold it, and the stored project from then on. A copy of a file read from
    // another folder is a project of its own, with an id of its own.
    void loadTimelineFile(const std::filesystem::path& folder, Opened shown);
    // The import's look at files[next] and those after it, then its project.
    void examineImportedFiles(std::vector<std::filesystem::path> files, size_t next,
                              std::vector<editor::ShortFileNotice> notices);
    void openImportedFiles(const std::vector<std::filesystem::path>& files,
                           std::vector<editor::ShortFileNotice> notices);
    // Reads a saved editor project and makes its editor with its preview built; `done` gets null
    // when the project could not be read.
    void loadSavedEditor(const Uuid& id, std::function<void(EditorPtr)> done);
    // Opens a saved project in a new editor and shows it; an unreadable project changes nothing.
    void openSavedEditorProject(const Uuid& id);
    // The project that holds the session's takes: made of them (Timeline, Done), or the project they
    // were added to (the current project's "project.json", or the stored project read from it once).
    // Takes recorded later are added to it as it is open or stored; it is never made anew over a
    // stored file, which the user may have changed in another editor since.
    struct SessionProject {
        Uuid firstTake;           // the session's: the id of its first take
        Uuid id;                  // the project's, in the store
        std::string name;         // as it was when it last received takes
        std::vector<Uuid> takes;  // the takes it received
    };
    void openEditorWhenSessionFinished(bool finished);
    // Opens the editor on what the recorder holds (openTimelineEditor without a loaded editor), then
    // runs `shown` with it, or with the reason there is none (a project file that cannot be read).
    // The session's takes go into the session's project as it is stored, into the current project's
    // "project.json" (as the store holds it once it was read), or else into a new project made of them.
    void openRecordedEditor(Opened shown);
    // Reads the project `id` from the store and adds the session's takes it lacks; a project that
    // cannot be read gives the takes a new project instead (never one written over it), and without
    // takes tells `shown` why nothing opens.
    void openStoredProject(const Uuid& id, Opened shown);
    // Shows `editor` once the session's takes it lacks, if any, are added to it.
    void presentWithSessionTakes(const EditorPtr& editor, Opened shown);
    // A new project of the recorder's takes or last recording.
    void openNewRecordedProject(Opened shown);
    // The ended session's editor shows: a quit that made the project goes on by writing it, and
    // otherwise the project is written now.
    void sessionEditorShown(const EditorPtr& editor);
    // The ended session's takes could not be taken into an editor: the session goes on, and a quit
    // that waited for its project stops.
    void sessionEditorFailed(const std::optional<std::string>& reason);
    // The session's project, when the session that the recorder holds has one.
    const SessionProject* sessionProject() const;
    // The editor holds the session's project.
    bool holdsSessionProject(const EditorPtr& editor) const;
    // The session's takes that its project does not hold (all of them when it has none).
    std::vector<model::RecordingSegment> takesOutsideSessionProject() const;
    // Adds the session's takes that `editor`'s project lacks to it, as the session's editor lays
    // them out, makes it the session's project, then runs `done`.
    void addSessionTakes(const EditorPtr& editor, std::function<void()> done);
    // The editor's project changed since it was last written: the user's changes or the autosave's.
    bool hasUnwrittenWork(const EditorPtr& editor) const;
    void handleBackupReplacementChange(const std::optional<model::RemoteBackupReplacement>& replacement);
    void handleRemoteSignalChange(bool hasSignal);
    void later(dispatch::Duration delay, std::function<void()> work);
    // Wraps work that comes back later: it runs only while this view lives.
    template <typename Work>
    auto guarded(Work work) {
        return [alive = std::weak_ptr<bool>(alive_), work = std::move(work)](auto&&... args) mutable {
            if (alive.lock())
                work(std::forward<decltype(args)>(args)...);
        };
    }
    void subscribeChanges();

    Dependencies deps_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<capture::CountdownOverlay> countdown_;
    std::unique_ptr<ProjectOpener<editor::TimelineEditor>> projectOpener_;
    std::unique_ptr<editor::IntakeProbes> importProbes_;
    bool captureIsSetUp_ = false;
    // The editor being left while its save runs or the question waits for an answer.
    struct PendingLeave {
        EditorPtr editor;
        Leaving leaving;
        std::function<void()> proceed;
        std::function<void()> cancelled;
    };
    std::optional<PendingLeave> leaving_;
    // A quit asked for while a leave that is part of a longer step waited: asked anew once it ends.
    std::function<void()> quitAfterLeave_;
    bool quitApproved_ = false;
    // A quit held up by the session's takes: asked about, or waiting for what the answer started.
    struct QuitAfterTakes {
        std::optional<UnfiledTakesAnswer> answer;  // none while the question is open
        std::optional<std::string> errorBefore;    // the "Error" alert's message when the user answered
        size_t takesBefore = 0;                    // the committed takes then
        bool takeRunning = false;                  // and whether a take was recording or being saved
        dispatch::Duration answeredAt{};           // on the dispatcher's clock
        std::function<void()> quit;
    };
    std::optional<QuitAfterTakes> quitAfterTakes_;
    std::optional<SessionProject> sessionProject_;
    // The session has ended and its editor is on its way: its takes are in no project yet.
    bool openingSessionEditor_ = false;
    // Timeline adds the takes recorded since to the session's project before it shows it.
    bool addingSessionTakes_ = false;
    // The user chose to quit and keep the takes where they are: the quit goes on without asking.
    bool takesLeftInFolder_ = false;
    // The quit goes on with no one to answer (quitWithoutAsking).
    bool unattended_ = false;
    // The quit waiting for the answer to exportInProgressQuestion.
    std::function<void()> quitDuringExport_;
    // The user chose to quit though an export is in progress: the quit goes on without asking again.
    bool exportCancelAccepted_ = false;
    bool lostEdits_ = false;
    // The recovery folder's copies not yet told, after the one offered now.
    std::vector<std::filesystem::path> recoveredToTell_;
    bool newProjectPromptWaits_ = false;  // the start's prompt waits for the answer to a recovered copy
    std::vector<dispatch::TimerHandle> timers_;
    std::vector<dispatch::Subscription> subscriptions_;
};

}  // namespace glimra::app
