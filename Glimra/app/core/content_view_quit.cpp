// Quitting: the session's takes that no project holds yet are asked about first, then the loaded
// editor's project is saved.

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

}  // namespace

bool ContentView::requestQuit(std::function<void()> quit) {
    if (quitApproved_)
        return true;
    if (quitAfterTakes_) {
        // Asked already, or waiting for what the answer started: this request goes on from there.
        quitAfterTakes_->quit = std::move(quit);
        return false;
    }
    if (!takesLeftInFolder_)
        if (std::optional<UnfiledTakesQuestion> question = unfiledTakes()) {
            quitAfterTakes_ = QuitAfterTakes{std::nullopt, nullptr, false, std::move(quit)};
            unfiledTakesQuestion.set(std::move(question));
            return false;
        }
    const EditorPtr editor = loadedEditor.value();
    if (!editor || (!editor->needsSaving() && !deps_.projectManager.hasUnwrittenChanges()))
        return true;
    leaveEditor(editor, Leaving::quit, true, std::move(quit));
    return false;
}

std::optional<ContentView::UnfiledTakesQuestion> ContentView::unfiledTakes() const {
    const RecorderEngine& recorder = deps_.recorder;
    // Once "Done" has ended the session, its takes are the editor's project.
    if (!recorder.isRecordingSessionActive().value())
        return std::nullopt;
    const std::vector<model::RecordingSegment>& takes = recorder.recordingSegments().value();
    const bool running = recorder.isRecording().value() || recorder.isWaitingForCurrentSegment().value();
    const int clips = static_cast<int>(takes.size()) + (running ? 1 : 0);
    if (clips == 0)
        return std::nullopt;
    return UnfiledTakesQuestion{clips, running, folderOfTakes(takes).value_or(deps_.settings.recordingDirectory())};
}

void ContentView::answerUnfiledTakes(UnfiledTakesAnswer answer) {
    if (!quitAfterTakes_ || quitAfterTakes_->answer)
        return;
    const std::optional<UnfiledTakesQuestion> question = unfiledTakesQuestion.value();
    unfiledTakesQuestion.set(std::nullopt);
    quitAfterTakes_->errorBefore = deps_.recorder.errorMessage().value().has_value();
    switch (answer) {
        case UnfiledTakesAnswer::cancel:
            quitAfterTakes_.reset();
            return;
        case UnfiledTakesAnswer::makeProject:
            logMessage(LogCategory::info, "Making the session's takes into a project before quitting");
            quitAfterTakes_->answer = answer;
            quitAfterTakes_->editorBefore = loadedEditor.value();
            // As "Done": a running take is stopped and saved first, then the editor opens on the takes.
            deps_.recorder.finishRecordingSession();
            break;
        case UnfiledTakesAnswer::quitAndKeep:
            logMessage(LogCategory::info, "Quitting with the session's takes left in " +
                                              logSafe(question ? question->folder.string() : std::string()));
            quitAfterTakes_->answer = answer;
            if (deps_.recorder.isRecording().value())
                deps_.recorder.stopRecording(false);
            break;
    }
    continueQuitAfterTakes();
}

void ContentView::continueQuitAfterTakes() {
    if (!quitAfterTakes_ || !quitAfterTakes_->answer)
        return;
    RecorderEngine& recorder = deps_.recorder;
    if (recorder.errorMessage().value() && !quitAfterTakes_->errorBefore) {
        // The take failed as it was saved: the user reads why in the "Error" alert, and quits anew.
        logMessage(LogCategory::warning, "Not quitting: the take could not be saved");
        quitAfterTakes_.reset();
        return;
    }
    if (recorder.isRecording().value() || recorder.isWaitingForCurrentSegment().value())
        return;
    const EditorPtr editor = loadedEditor.value();
    const bool makeProject = *quitAfterTakes_->answer == UnfiledTakesAnswer::makeProject;
    if (makeProject &&
        (recorder.isRecordingSessionActive().value() || !isEditorMode() || editor == quitAfterTakes_->editorBefore))
        return;
    std::function<void()> quit = std::move(quitAfterTakes_->quit);
    quitAfterTakes_.reset();
    if (makeProject) {
        // The project is written now, whatever the autosave holds; a save that fails asks first.
        leaveEditor(editor, Leaving::quit, true, std::move(quit));
        return;
    }
    takesLeftInFolder_ = true;
    if (quit)
        quit();
}

}  // namespace glimra::app
