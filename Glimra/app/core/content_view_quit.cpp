// Quitting: the session's takes that no project holds yet are asked about first, then the loaded
// editor's project is saved, and last an export in progress, which the quit cancels, is asked
// about. When the system asks the program to end, nothing is asked: the takes stay in their folder,
// the project is saved as far as it can be and the export ends with the program. When the desktop
// session asks it to save, the project is saved and nothing ends.

#include <string>
#include <utility>

#include "Glimra/app/core/content_view.h"
#include "platform/foundation/log.h"

namespace glimra::app {
namespace {

namespace fs = std::filesystem;

// The folder of the first take file the session holds.
std::optional<fs::path> folderOfTakes(const std::vector<model::RecordingSegment>& takes) {
    for (const model::RecordingSegment& take : takes)
        for (const auto& file : {take.primaryURL, take.screenURL, take.secondaryURL})
            if (file && file->isFileUrl())
                return fs::path(file->path()).parent_path();
    return std::nullopt;
}

// Shows the question that is open once more, in front; nothing when none is open.
template <typename Question>
void askAgain(dispatch::Published<std::optional<Question>>& question) {
    const std::optional<Question> open = question.value();
    if (!open)
        return;
    question.set(std::nullopt);
    question.set(open);
}

void askAgain(dispatch::Published<bool>& question) {
    if (!question.value())
        return;
    question.set(false);
    question.set(true);
}

}  // namespace

bool ContentView::requestQuit(std::function<void()> quit) {
    if (quitApproved_)
        return quitDespiteExport(std::move(quit));
    if (quitAfterTakes_) {
        // Asked already, or waiting for what the answer started: this request goes on from there.
        quitAfterTakes_->quit = std::move(quit);
        if (!quitAfterTakes_->answer) {
            unfiledTakesQuestion.set(std::nullopt);
            if (std::optional<UnfiledTakesQuestion> question = unfiledTakes()) {
                askOrKeepTakes(std::move(*question));
                return false;
            }
        }
        if (unsavedProjectQuestion.value()) {
            askAgain(unsavedProjectQuestion);
            return false;
        }
        if (quitAfterTakes_->answer && deps_.dispatcher.clock().now() - quitAfterTakes_->answeredAt < kQuitPatience)
            return false;
        if (quitAfterTakes_->answer)
            logMessage(LogCategory::warning, "The quit waited too long for the session's takes: asking again");
        quit = std::move(quitAfterTakes_->quit);
        quitAfterTakes_.reset();
    }
    if (leaving_ && leaving_->cancelled) {
        // The session's end waits for the open project to be saved or let go; the quit is asked anew
        // once that is settled.
        quitAfterLeave_ = std::move(quit);
        askAgain(unsavedProjectQuestion);
        return false;
    }
    if (!takesLeftInFolder_)
        if (std::optional<UnfiledTakesQuestion> question = unfiledTakes()) {
            quitAfterTakes_ = QuitAfterTakes{};
            quitAfterTakes_->quit = std::move(quit);
            askOrKeepTakes(std::move(*question));
            return false;
        }
    const EditorPtr editor = loadedEditor.value();
    if (!editor || (!editor->needsSaving() && !deps_.projectManager.hasUnwrittenChanges()))
        return quitDespiteExport(std::move(quit));
    leaveEditor(editor, Leaving::quit, true, approvedQuit(std::move(quit)));
    return false;
}

bool ContentView::exportRunning() const {
    const EditorPtr editor = loadedEditor.value();
    return (editor && editor->isExporting().value()) || (deps_.otherExportRunning && deps_.otherExportRunning());
}

bool ContentView::quitDespiteExport(std::function<void()> quit) {
    if (unattended_ || exportCancelAccepted_ || !exportRunning())
        return true;
    quitDuringExport_ = std::move(quit);
    if (exportInProgressQuestion.value()) {
        askAgain(exportInProgressQuestion);
    } else {
        logMessage(LogCategory::info, "Asking before quitting: an export is in progress");
        exportInProgressQuestion.set(true);
    }
    return false;
}

void ContentView::answerExportInProgress(bool quit) {
    if (!exportInProgressQuestion.value())
        return;
    exportInProgressQuestion.set(false);
    std::function<void()> waiting = std::exchange(quitDuringExport_, {});
    if (!quit) {
        // The export goes on, and so does the work: a later quit asks about everything anew.
        logMessage(LogCategory::info, "Not quitting: the export in progress goes on");
        quitApproved_ = false;
        takesLeftInFolder_ = false;
        return;
    }
    logMessage(LogCategory::info, "Quitting: the export in progress is cancelled");
    exportCancelAccepted_ = true;
    if (waiting)
        waiting();
}

void ContentView::askOrKeepTakes(UnfiledTakesQuestion question) {
    if (unattended_) {
        answerUnfiledTakes(UnfiledTakesAnswer::quitAndKeep, question.folder);
        return;
    }
    unfiledTakesQuestion.set(std::move(question));
}

void ContentView::quitWithoutAsking() {
    if (std::exchange(unattended_, true))
        return;
    showingCountdown.set(false);  // no take starts now
    if (const std::optional<UnfiledTakesQuestion> asked = unfiledTakesQuestion.value()) {
        if (quitAfterTakes_ && !quitAfterTakes_->answer) {
            unfiledTakesQuestion.set(std::nullopt);
            answerUnfiledTakes(UnfiledTakesAnswer::quitAndKeep, asked->folder);
        }
    }
    if (leaving_ && unsavedProjectQuestion.value())
        answerUnsavedProject(UnsavedProjectAnswer::saveAgain);
    // A stop signal ends the export with the program, as the window's quit goes on.
    if (exportInProgressQuestion.value()) {
        exportInProgressQuestion.set(false);
        quitDuringExport_ = {};
    }
}

void ContentView::saveWithoutAsking() {
    const EditorPtr editor = loadedEditor.value();
    if (!editor || !hasUnwrittenWork(editor))
        return;
    logMessage(LogCategory::save, "Saving " + logSafe(editor->currentProject().name) + " for the desktop session");
    editor->saveProject([name = editor->currentProject().name](const Status& saved) {
        if (!saved)
            logMessage(LogCategory::error, "The project could not be saved for the desktop session: " + logSafe(name) +
                                               ": " + logSafe(saved.error().message));
    });
}

std::function<void()> ContentView::approvedQuit(std::function<void()> quit) {
    return [this, quit = std::move(quit)] {
        quitApproved_ = true;
        if (quit)
            quit();
    };
}

std::optional<ContentView::UnfiledTakesQuestion> ContentView::unfiledTakes() const {
    const RecorderEngine& recorder = deps_.recorder;
    // Once "Done" has ended the session, its takes are the editor's project, as soon as it shows.
    if (!recorder.isRecordingSessionActive().value() && !openingSessionEditor_)
        return std::nullopt;
    // Takes the session's project holds are in a project: the quit writes it if it is open.
    const std::vector<model::RecordingSegment> takes = takesOutsideSessionProject();
    const bool running = recorder.isRecording().value() || recorder.isWaitingForCurrentSegment().value();
    const int clips = static_cast<int>(takes.size()) + (running ? 1 : 0);
    if (clips == 0)
        return std::nullopt;
    std::string project;
    if (const SessionProject* held = sessionProject()) {
        // Its name now: the user may have renamed it, here or in another editor.
        project = held->name;
        for (const model::ProjectMetadata& row : deps_.projectManager.recentProjects().value())
            if (row.id == held->id)
                project = row.name;
        if (const EditorPtr editor = loadedEditor.value(); holdsSessionProject(editor))
            project = editor->currentProject().name;
    }
    std::optional<fs::path> folder = folderOfTakes(takes);
    if (!folder)
        folder = folderOfTakes(recorder.recordingSegments().value());
    return UnfiledTakesQuestion{clips, running, folder.value_or(deps_.settings.recordingDirectory()), project};
}

void ContentView::answerUnfiledTakes(UnfiledTakesAnswer answer) {
    if (!quitAfterTakes_ || quitAfterTakes_->answer)
        return;
    const std::optional<UnfiledTakesQuestion> question = unfiledTakesQuestion.value();
    unfiledTakesQuestion.set(std::nullopt);
    answerUnfiledTakes(answer, question ? question->folder : fs::path());
}

void ContentView::answerUnfiledTakes(UnfiledTakesAnswer answer, const fs::path& folder) {
    RecorderEngine& recorder = deps_.recorder;
    quitAfterTakes_->errorBefore = recorder.errorMessage().value();
    quitAfterTakes_->takesBefore = recorder.recordingSegments().value().size();
    quitAfterTakes_->takeRunning = recorder.isRecording().value() || recorder.isWaitingForCurrentSegment().value();
    quitAfterTakes_->answeredAt = deps_.dispatcher.clock().now();
    switch (answer) {
        case UnfiledTakesAnswer::cancel:
            quitAfterTakes_.reset();
            return;
        case UnfiledTakesAnswer::makeProject:
            logMessage(LogCategory::info, "Making the session's takes into a project before quitting");
            quitAfterTakes_->answer = answer;
            // As "Done": a running take is stopped and saved first, then the editor opens on the takes
            // and the quit goes on once it shows (sessionEditorShown). An ended session's editor is
            // on its way already.
            if (!openingSessionEditor_)
                recorder.finishRecordingSession();
            return;
        case UnfiledTakesAnswer::quitAndKeep:
            logMessage(LogCategory::info, "Quitting with the session's takes left in " + logSafe(folder.string()));
            quitAfterTakes_->answer = answer;
            if (recorder.isRecording().value())
                recorder.stopRecording(false);
            continueQuitAfterTakes();
            return;
    }
}

bool ContentView::takeFailedSinceAnswer() const {
    RecorderEngine& recorder = deps_.recorder;
    const std::optional<std::string>& error = recorder.errorMessage().value();
    // A new message, also one that replaced a message shown when the user answered.
    if (error && error != quitAfterTakes_->errorBefore)
        return true;
    // A take thrown away with the message already shown: the running take became no take.
    const bool running = recorder.isRecording().value() || recorder.isWaitingForCurrentSegment().value();
    return quitAfterTakes_->takeRunning && !running &&
           recorder.recordingSegments().value().size() <= quitAfterTakes_->takesBefore;
}

void ContentView::continueQuitAfterTakes() {
    if (!quitAfterTakes_ || !quitAfterTakes_->answer)
        return;
    if (takeFailedSinceAnswer() && !unattended_) {
        // The take failed as it was saved: the user reads why in the "Error" alert, and quits anew.
        logMessage(LogCategory::warning, "Not quitting: the take could not be saved");
        quitAfterTakes_.reset();
        return;
    }
    const RecorderEngine& recorder = deps_.recorder;
    if (recorder.isRecording().value() || recorder.isWaitingForCurrentSegment().value())
        return;
    // "Make project" goes on when the session's editor shows.
    if (*quitAfterTakes_->answer != UnfiledTakesAnswer::quitAndKeep)
        return;
    std::function<void()> quit = std::move(quitAfterTakes_->quit);
    quitAfterTakes_.reset();
    takesLeftInFolder_ = true;
    if (quit)
        quit();
}

void ContentView::sessionEditorShown(const EditorPtr& editor) {
    openingSessionEditor_ = false;
    if (!quitAfterTakes_ || quitAfterTakes_->answer != UnfiledTakesAnswer::makeProject) {
        // The session's project is on disk as soon as it shows, not at the autosave's next tick.
        if (hasUnwrittenWork(editor))
            editor->saveProject();
        return;
    }
    std::function<void()> quit = std::move(quitAfterTakes_->quit);
    quitAfterTakes_.reset();
    // The project is written now, whatever the autosave holds; a save that fails asks first.
    leaveEditor(editor, Leaving::quit, true, approvedQuit(std::move(quit)));
}

void ContentView::sessionEditorFailed(const std::optional<std::string>& reason) {
    openingSessionEditor_ = false;
    deps_.recorder.reopenFinishedSession();
    const bool quitting = quitAfterTakes_.has_value();
    quitAfterTakes_.reset();
    if (!reason)
        return;
    logMessage(LogCategory::warning, "The session's project could not be made: " + logSafe(*reason));
    deps_.recorder.errorMessage().set(std::string(quitting ? "Glimra did not quit. " : "") +
                                      "The session's clips are in no project yet: " + *reason);
}

}  // namespace glimra::app
