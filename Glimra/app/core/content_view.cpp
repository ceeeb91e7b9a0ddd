/*
 * Drives the main window: it starts and stops recordings, brings finished sessions into an editor
 * and guards the ways out of a loaded one. Changes in the recorder and the settings arrive through
 * subscriptions, the user's actions as calls. Closing or replacing an editor goes through
 * leaveEditor, which saves unwritten work first and continues once the project is saved, copied or
 * given up. One leave can be pending at a time; its question is published and comes back through
 * answerUnsavedProject. A quit uses the same path, so cancelling a leave also drops what the quit
 * had still to do.
 */
#include "Glimra/app/core/content_view.h"

#include <algorithm>
#include <utility>

#include "Glimra/app/core/recorder_rules.h"
#include "Glimra/model/project_media_files.h"
#include "platform/foundation/log.h"

namespace glimra::app {
namespace {

// Calls `handler` with every later value of `published`, not with the one it holds now.
template <typename T, typename Handler>
dispatch::Subscription onLaterChanges(const dispatch::Published<T>& published, Handler handler) {
    // Subscribing delivers the current value at once, and this flag swallows that first call. It
    // belongs to the one subscription, so each handler skips exactly one value.
    bool first = true;
    return published.subscribe([first, handler = std::move(handler)](const T& value) mutable {
        if (!std::exchange(first, false))
            handler(value);
    });
}

}  // namespace

ContentView::ContentView(Dependencies dependencies) : deps_(std::move(dependencies)) {
    // This callback is the second path to startRecording: with the countdown enabled,
    // toggleRecording only sets showingCountdown, which is shared with this object.
    countdown_ = std::make_unique<capture::CountdownOverlay>(
        deps_.dispatcher, showingCountdown, clampedCountdownSeconds(deps_.settings.countdownSeconds().value()),
        [this] { deps_.recorder.startRecording(); });
    projectOpener_ = std::make_unique<ProjectOpener<editor::TimelineEditor>>(
        deps_.appState, [this](Uuid id, auto done) { loadSavedEditor(id, std::move(done)); },
        [this](EditorPtr editor) { showLoadedEditor(editor); });
    importProbes_ = std::make_unique<editor::IntakeProbes>(deps_.dispatcher, deps_.importProbe);
    // Comes last because the countdown setting is delivered during the subscription itself and its
    // handler uses countdown_, which must exist by then.
    subscribeChanges();
}

ContentView::~ContentView() = default;

void ContentView::subscribeChanges() {
    RecorderEngine& recorder = deps_.recorder;
    subscriptions_.push_back(deps_.settings.countdownSeconds().subscribe(
        [this](int64_t seconds) { countdown_->setCount(clampedCountdownSeconds(seconds)); }));
    subscriptions_.push_back(
        onLaterChanges(recorder.recordingJustFinished(), [this](bool value) { openEditorWhenSessionFinished(value); }));
    subscriptions_.push_back(onLaterChanges(
        recorder.remoteBackupReplacement(),
        [this](const std::optional<model::RemoteBackupReplacement>& value) { handleBackupReplacementChange(value); }));
    subscriptions_.push_back(
        onLaterChanges(recorder.remoteCameraHasSignal(), [this](bool value) { handleRemoteSignalChange(value); }));
    // A quit that waits for a take to be saved, or stops when it fails.
    const auto quitWaits = [this](const auto&) {
        // Does something only while an answered quit is waiting, so ordinary recordings pass by.
        // The work is queued and not run inside the recorder's change callback, which lets the
        // recorder finish its own change first.
        if (quitAfterTakes_ && quitAfterTakes_->answer)
            deps_.dispatcher.mainQueue().async(guarded([this] { continueQuitAfterTakes(); }));
    };
    subscriptions_.push_back(onLaterChanges(recorder.isRecording(), quitWaits));
    subscriptions_.push_back(onLaterChanges(recorder.isWaitingForCurrentSegment(), quitWaits));
    subscriptions_.push_back(onLaterChanges(recorder.errorMessage(), quitWaits));
    // Also a failure from before the window was made.
    subscriptions_.push_back(deps_.settings.storageProblem().subscribe(
        [this](const std::optional<model::StorageProblem>& problem) { showStorageProblem(problem); }));
}

// ---- the window

bool ContentView::canStartRecording() const {
    if (unattended_)
        return false;
    const RecorderEngine& recorder = deps_.recorder;
    if (recorder.isWaitingForCurrentSegment().value() || recorder.isFinalizingRecordingSession().value())
        return false;
    // A missing primary video is accepted in two cases: the remote camera is in use, or the mode
    // records the screen only.
    if (!recorder.hasPrimaryVideo().value() && !recorder.useRemoteCamera().value() &&
        deps_.settings.recordingMode().value() != model::RecordingMode::screenOnly)
        return false;
    if (secondSourceMode.value() == SecondSourceMode::screen)
        return recorder.screenCaptureEnabled().value() && recorder.screenSourceSelected().value();
    return true;
}

bool ContentView::sourcesLocked() const {
    // The lock outlasts the recording itself: one take in the session is enough to keep the
    // sources locked, also between takes, until the list of segments is empty again.
    const RecorderEngine& recorder = deps_.recorder;
    return recorder.isRecording().value() || recorder.isWaitingForCurrentSegment().value() ||
           !recorder.recordingSegments().value().empty();
}

void ContentView::setUpOnAppear() {
    // One capture set-up per window: a second one would make a second phone source and listener.
    if (!std::exchange(captureIsSetUp_, true)) {
        deps_.recorder.setupCapture();
        // Read together with the one capture set-up, so a window that appears again does not start
        // telling about the same copies anew.
        recoveredToTell_ = model::RecoveredProjects(deps_.recoveryFolder).untold();
        offerNextRecoveredProject();
    }
    later(kEntryDelay, [this] { appeared.set(true); });
    // Whether a project is current is judged now, although the prompt comes only after
    // kPromptDelay.
    if (!deps_.settings.currentProject().value())
        later(kPromptDelay, [this] { promptForNewProject(); });
}

void ContentView::handleApplicationActivated() {
    if (secondSourceMode.value() != SecondSourceMode::screen)
        return;
    deps_.dispatcher.mainQueue().async(guarded([this] { deps_.recorder.refreshScreenCaptureSources({}); }));
}

void ContentView::closeEditor(const EditorPtr& shownEditor) {
    // Written when it changed: a project looked at and left as it was keeps its file and its date.
    leaveEditor(shownEditor, Leaving::closeEditor, false, [this] { showEditor.set(false); });
}

// Two places can hold unwritten work: the editor with its own edits, and the project manager with
// changes of the same project. An editor that needs no saving can therefore still need a write
// before it is left.
bool ContentView::hasUnwrittenWork(const EditorPtr& editor) const {
    return editor->needsSaving() || deps_.projectManager.hasUnwrittenChangesOf(editor->currentProject().id);
}

// ---- leaving an editor whose project must be saved first

void ContentView::leaveEditor(const EditorPtr& editor, Leaving leaving, bool alwaysSave, std::function<void()> proceed,
                              std::function<void()> cancelled) {
    // With nothing to write, proceed runs before this call returns; otherwise it runs after the
    // save has answered or the user has decided. Callers must be ready for both. alwaysSave forces
    // the save even for an unchanged project.
    if (!editor || (!alwaysSave && !hasUnwrittenWork(editor))) {
        proceed();
        return;
    }
    if (leaving_) {
        // A second way out of the same editor while the first waits: the latest wish stands, unless
        // the first is a step of a longer one (the session's end), which goes on.
        if (leaving_->editor == editor && !leaving_->cancelled) {
            leaving_->leaving = leaving;
            leaving_->proceed = std::move(proceed);
            leaving_->cancelled = std::move(cancelled);
        } else {
            // Reached when the pending leave is for another editor or has a cancel step of its
            // own. The new wish is dropped: its proceed never runs, and its cancel step runs at
            // once so that its caller is not left waiting.
            logMessage(LogCategory::warning, "Not leaving an editor while another way out of it waits");
            if (cancelled)
                cancelled();
        }
        return;
    }
    // Must be set before the save starts, because saveLeavingEditor takes the editor from it and
    // the save's callback reads an empty leaving_ as a leave already settled.
    leaving_ = PendingLeave{editor, leaving, std::move(proceed), std::move(cancelled)};
    saveLeavingEditor();
}

void ContentView::saveLeavingEditor() {
    auto saved = guarded([this](const Status& status) {
        // The answer of a save can come after the leave was cancelled or finished another way;
        // there is nothing left to decide then.
        if (!leaving_)
            return;
        if (status.ok()) {
            finishLeaving();
            return;
        }
        askAboutLeavingEditor(status.error());
    });
    // The editor goes: a file changed elsewhere meanwhile stays, and the project is kept beside it.
    leaving_->editor->saveProject(std::move(saved), model::SaveOrigin::leaving);
}

void ContentView::askAboutLeavingEditor(const Error& error) {
    if (unattended_) {
        logMessage(LogCategory::error, "The project could not be saved as Glimra quit without asking: " +
                                           logSafe(leaving_->editor->currentProject().name) + ": " +
                                           logSafe(error.message));
        // Has to precede finishLeaving, which resets leaving_ and with it the editor this project
        // is read from.
        keepRecoveryCopy(leaving_->editor->currentProject());
        finishLeaving();
        return;
    }
    const model::TimelineProject& project = leaving_->editor->currentProject();
    // A failure the manager has on record is preferred; otherwise one is put together from the
    // project, the projects folder and the reason of this error.
    model::ProjectSaveFailure failure =
        deps_.projectManager.saveFailureOf(project.id)
            .value_or(model::ProjectSaveFailure{project.id, project.name,
                                                deps_.projectManager.folders().projectsFolder(),
                                                model::writeFailureReason(error)});
    failure.occurrence = 0;  // the question is the same whichever save failed
    // Emptied before it is set, so a question still standing from an earlier failure is taken down
    // and asked anew.
    unsavedProjectQuestion.set(std::nullopt);
    unsavedProjectQuestion.set(UnsavedProjectQuestion{std::move(failure), leaving_->leaving});
}

void ContentView::finishLeaving() {
    // Moved out, and leaving_ cleared, before the call: proceed may itself leave an editor, and
    // that leave would be treated as a second one if this were still pending.
    const std::function<void()> proceed = std::move(leaving_->proceed);
    leaving_.reset();
    unsavedProjectQuestion.set(std::nullopt);
    if (proceed)
        proceed();
    // The rest of a quit runs on a later turn of the main queue, after proceed has returned. The
    // exchange empties the member, so the step cannot run twice.
    if (quitAfterLeave_)
        deps_.dispatcher.mainQueue().async(guarded(std::exchange(quitAfterLeave_, {})));
}

void ContentView::answerUnsavedProject(UnsavedProjectAnswer answer) {
    if (!leaving_)
        return;
    // Taken down before the answer is acted on; an answer that fails to save the project publishes
    // a question again.
    unsavedProjectQuestion.set(std::nullopt);
    switch (answer) {
        case UnsavedProjectAnswer::saveAgain:
            saveLeavingEditor();
            return;
        case UnsavedProjectAnswer::saveElsewhere: {
            // A copy, so the project that gets written is the one from before the chooser opened.
            const model::TimelineProject project = leaving_->editor->currentProject();
            // No chooser opens once no one is there to answer it (an answer given as the stop
            // signal came), and one open then is closed without a file.
            const std::optional<std::filesystem::path> file =
                deps_.chooseProjectCopyFile && !unattended_
                    ? deps_.chooseProjectCopyFile(model::fileNameFromTitle(project.name) + ".glimra")
                    : std::nullopt;
            if (!file && unattended_) {
                // No one chose a file: one more try where it was.
                saveLeavingEditor();
                return;
            }
            // Closing the chooser without a file counts as another failed save: the question
            // returns and the leave stays pending, so the changes are not lost by backing out.
            if (!file) {
                askAboutLeavingEditor(Error{"no file was chosen"});
                return;
            }
            // A failure here names the folder of the chosen file, not the projects folder.
            // leaving_ is kept, so the user can answer again, for example with another place.
            if (Status written = deps_.projectManager.saveProjectCopy(project, *file); !written) {
                unsavedProjectQuestion.set(
                    UnsavedProjectQuestion{model::ProjectSaveFailure{project.id, project.name, file->parent_path(),
                                                                     model::writeFailureReason(written.error())},
                                           leaving_->leaving});
                return;
            }
            showNotice("Project saved elsewhere", file->string(), GlimraNoticeStyle::success);
            finishLeaving();
            return;
        }
        case UnsavedProjectAnswer::discard:
            logMessage(LogCategory::warning, "The user let the project's unsaved changes go: " +
                                                 logSafe(leaving_->editor->currentProject().name));
            finishLeaving();
            return;
        case UnsavedProjectAnswer::cancel: {
            if (leaving_->leaving == Leaving::quit)
                takesLeftInFolder_ = false;  // a later quit asks about the takes again
            // Taken out before the reset, which would destroy it, and called last, when no leave
            // or quit is pending and the callback may begin a new one.
            const std::function<void()> cancelled = std::move(leaving_->cancelled);
            leaving_.reset();
            // Whatever was to follow the save does not: a quit that waited for the project too.
            quitAfterTakes_.reset();
            quitAfterLeave_ = {};
            if (cancelled)
                cancelled();
            return;
        }
    }
}

void ContentView::dismissError() {
    deps_.recorder.cancelPendingSession();
}

void ContentView::handleRemoteSignalChange(bool hasSignal) {
    // Losing the signal switches the remote camera off, but a returning signal does not switch it
    // on again here.
    if (!hasSignal && deps_.recorder.useRemoteCamera().value())
        deps_.recorder.setUseRemoteCamera(false);
}

void ContentView::openEditorWhenSessionFinished(bool finished) {
    if (!finished)
        return;
    // Clearing lets the next finished session show up as a change; a change back to false ends at
    // the check above.
    deps_.recorder.clearRecordingJustFinished();
    openingSessionEditor_ = true;
    const EditorPtr outgoing = loadedEditor.value();
    if (outgoing && holdsSessionProject(outgoing)) {
        // The session's project is open, as the session made it or as the user changed it since:
        // the takes it lacks are added to it.
        addSessionTakes(outgoing, guarded([this, outgoing] {
                            if (loadedEditor.value() != outgoing) {
                                // Another project was opened meanwhile: the session's is written as it is.
                                openingSessionEditor_ = false;
                                outgoing->saveProject();
                                return;
                            }
                            showEditor.set(true);
                            sessionEditorShown(outgoing);
                        }));
        return;
    }
    // An error with an empty message is the sign from keptOpenProject that the user cancelled
    // leaving the open project. A real failure must therefore carry a message, or it would be
    // taken for that choice.
    const Opened opened = guarded([this](Result<EditorPtr> editor) {
        if (editor)
            sessionEditorShown(*editor);
        else if (editor.error().message.empty())
            sessionEditorFailed(std::nullopt);  // the user kept the project that was open
        else
            sessionEditorFailed(editor.error().message);
    });
    // The next editor is null, so the outgoing project is saved or given up and unloaded before
    // openRecordedEditor starts. If the user cancels, that step never runs and opened gets the
    // empty error.
    replaceLoadedEditor(
        nullptr, [this, opened] { openRecordedEditor(opened); }, keptOpenProject(opened));
}

// A session is recognised by the id of its first take. When the list is empty or starts with
// another take, the remembered project belongs to a different session and the result is null. The
// pointer leads into sessionProject_, so do not keep it across a change of that member.
const ContentView::SessionProject* ContentView::sessionProject() const {
    const std::vector<model::RecordingSegment>& takes = deps_.recorder.recordingSegments().value();
    if (!sessionProject_ || takes.empty() || takes.front().id != sessionProject_->firstTake)
        return nullptr;
    return &*sessionProject_;
}

bool ContentView::holdsSessionProject(const EditorPtr& editor) const {
    const SessionProject* project = sessionProject();
    return editor && project && editor->currentProject().id == project->id;
}

std::vector<model::RecordingSegment> ContentView::takesOutsideSessionProject() const {
    // Works on a copy, so the recorder's list stays whole. With takes A, B and C and a project
    // that holds A and B, C is left; without a session project, all three count as outside.
    std::vector<model::RecordingSegment> outside = deps_.recorder.recordingSegments().value();
    if (const SessionProject* project = sessionProject())
        std::erase_if(outside, [project](const model::RecordingSegment& take) {
            return std::find(project->takes.begin(), project->takes.end(), take.id) != project->takes.end();
        });
    return outside;
}

void ContentView::addSessionTakes(const EditorPtr& editor, std::function<void()> done) {
    const std::vector<model::RecordingSegment>& takes = deps_.recorder.recordingSegments().value();
    // Has to be worked out before sessionProject_ is replaced below: the new record lists every
    // take, so nothing would seem to be lacking afterwards. An editor with any other project gets
    // all the takes.
    std::vector<model::RecordingSegment> added = holdsSessionProject(editor) ? takesOutsideSessionProject() : takes;
    const model::TimelineProject& project = editor->currentProject();
    // Counted as the project's at once, so that a second way in does not add them twice.
    SessionProject held{takes.empty() ? Uuid() : takes.front().id, project.id, project.name, {}};
    for (const model::RecordingSegment& take : takes)
        held.takes.push_back(take.id);
    if (!takes.empty())
        sessionProject_ = std::move(held);
    // Nothing to add still counts as success, and done runs before this call returns; otherwise it
    // is handed on to appendRecording.
    if (added.empty()) {
        if (done)
            done();
        return;
    }
    logMessage(LogCategory::info,
               std::to_string(added.size()) + " of the session's takes go into " + logSafe(project.name));
    editor->appendRecording(std::move(added), std::move(done));
}

void ContentView::later(dispatch::Duration delay, std::function<void()> work) {
    // Spent timers are dropped whenever a new one is added, so the list does not grow with every
    // notice.
    std::erase_if(timers_, [](const dispatch::TimerHandle& timer) { return !timer.isActive(); });
    timers_.push_back(deps_.dispatcher.scheduleOnce(delay, deps_.dispatcher.mainQueue(), guarded(std::move(work))));
}

// ---- header and record controls

bool ContentView::showsTimelineButton() const {
    return deps_.recorder.lastRecordedFile().value() || !deps_.recorder.recordingSegments().value().empty() ||
           loadedEditor.value();
}

void ContentView::toggleRecording() {
    if (deps_.recorder.isRecording().value()) {
        deps_.recorder.stopRecording(false);
        return;
    }
    // Checked after the stop above, so an unattended run can still end a recording but not begin
    // one.
    if (unattended_)
        return;
    if (deps_.settings.showCountdown().value()) {
        showingCountdown.set(true);
        return;
    }
    deps_.recorder.startRecording();
}

// ---- the loaded editor

void ContentView::replaceLoadedEditor(EditorPtr next, std::function<void()> then, std::function<void()> cancelled) {
    const EditorPtr outgoing = loadedEditor.value();
    auto install = [this, next, then = std::move(then)] {
        // Published before `then` runs, because the callers' steps turn showEditor on and the
        // editor to show must be in place by that time.
        loadedEditor.set(next);
        if (then)
            then();
    };
    // Installing the editor that is already loaded is not a way out of it: no save is made and no
    // question asked, but `then` still runs.
    if (outgoing && outgoing != next) {
        // Leaving it so that a quit can follow, when the user is quitting.
        const bool quitting = quitAfterTakes_ && quitAfterTakes_->answer;
        leaveEditor(outgoing, quitting ? Leaving::quit : Leaving::openAnother, false, std::move(install),
                    std::move(cancelled));
        return;
    }
    install();
}

void ContentView::showLoadedEditor(const EditorPtr& editor, Opened shown) {
    replaceLoadedEditor(
        editor,
        [this, editor, shown] {
            showEditor.set(true);
            if (shown)
                shown(editor);
        },
        keptOpenProject(shown));
}

// Turns a cancelled leave into an error without a message, which openEditorWhenSessionFinished
// tells apart from a failure. Without a receiver the result is an empty function, and leaveEditor
// lets a later wish for the same editor replace a leave that has no cancel step.
std::function<void()> ContentView::keptOpenProject(const Opened& shown) {
    if (!shown)
        return {};
    return [shown] { shown(Error{}); };
}

ContentView::EditorPtr ContentView::makeEditor(model::TimelineProject project) {
    EditorPtr editor = deps_.makeEditor(std::move(project));
    // Connected before the editor is handed out, so a request to delete a phone backup reaches the
    // recorder from the start.
    editor->onRemoteBackupDeleteRequested = guarded([this](const std::string& id) { requestPhoneBackupDeletion(id); });
    return editor;
}

// ---- notices and the phone's backups

void ContentView::showNotice(std::string title, std::optional<std::string> detail, GlimraNoticeStyle style) {
    const GlimraNotice shown{Uuid::random(), std::move(title), std::move(detail), style};
    notice.set(shown);
    // The timer remembers the id of its own notice. If notice B replaces A, the timer of A finds
    // another id and leaves B standing for its full time.
    later(kNoticeLifetime, [this, id = shown.id] {
        if (notice.value() && notice.value()->id == id)
            notice.set(std::nullopt);
    });
}

void ContentView::showStorageProblem(const std::optional<model::StorageProblem>& problem) {
    if (problem)
        showNotice(problem->what, problem->reason, GlimraNoticeStyle::warning);
}

void ContentView::requestPhoneBackupDeletion(const std::string& sessionID) {
    if (!isSendableBackupSessionID(sessionID)) {
        logMessage(LogCategory::warning, "Not asking the phone to delete a backup with an unusable session name");
        return;
    }
    // Queued, so the editor that asked has returned from its callback before the recorder acts.
    deps_.dispatcher.mainQueue().async(guarded([this, sessionID] { deps_.recorder.deleteRemoteBackup(sessionID); }));
}

void ContentView::handleBackupReplacementChange(const std::optional<model::RemoteBackupReplacement>& replacement) {
    if (replacement)
        applyBackupReplacementToEditor(*replacement);
}

void ContentView::applyBackupReplacementToEditor(const model::RemoteBackupReplacement& replacement) {
    const EditorPtr editor = loadedEditor.value();
    if (!editor)
        return;
    // The block holds the editor that is loaded now, so the video goes to that one even if another
    // is loaded before the block runs.
    deps_.dispatcher.mainQueue().async(guarded([this, editor, replacement] {
        editor->replaceClipVideo(
            model::TrackType::primary, replacement.url, replacement.proxyURL, true, guarded([this](bool replaced) {
                if (replaced)
                    showNotice("High-quality iPhone video applied", "Mic audio preserved", GlimraNoticeStyle::success);
                else
                    showNotice("iPhone video was not applied", "The timeline clip no longer matched the backup",
                               GlimraNoticeStyle::warning);
            }));
    }));
}

void ContentView::presentLoadedEditor(const EditorPtr& editor, Opened shown) {
    replaceLoadedEditor(
        editor,
        [this, editor, shown] {
            showEditor.set(true);
            // The one step showLoadedEditor does not have. A replacement that came while no editor
            // was loaded was passed over, and the subscription reports only later changes, so the
            // value still held is applied here. It needs the editor already installed, since
            // applyBackupReplacementToEditor works on loadedEditor.
            if (const auto& replacement = deps_.recorder.remoteBackupReplacement().value())
                applyBackupReplacementToEditor(*replacement);
            if (shown)
                shown(editor);
        },
        keptOpenProject(shown));
}

}  // namespace glimra::app
