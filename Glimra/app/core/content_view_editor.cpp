// Opening the editor: from the session's takes or the last recording, from a "project.json" in
// the current project's folder, from imported files and from the store's saved projects.

#include <system_error>

#include "Glimra/app/core/content_view.h"
#include "Glimra/model/model_json.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/log.h"

namespace glimra::app {
namespace {

namespace fs = std::filesystem;

// Turns takes, project files, imported videos and stored projects into a loaded editor.
// openTimelineEditor reuses an editor that is already loaded; otherwise openRecordedEditor picks
// one source and the work goes on in callbacks, from the project through the editor's loading or
// preview rebuild to its showing. An Opened callback is handed down that chain so that a caller
// can learn of the editor or of an error. sessionProject_ ties the session's takes to the project
// made of them and is shared by these paths.
constexpr const char* kSavedTimelineFileName = model::kFolderProjectFileName;

// No file gives no URL, which leaves that video's slot empty. The path is made absolute first
// because a file URL cannot depend on the working directory.
std::optional<model::Url> fileUrl(const std::optional<fs::path>& file) {
    if (!file)
        return std::nullopt;
    return model::Url::fileUrl(fs::absolute(*file).string());
}

// The overload with an error code does not throw: a missing or unreachable path, and also a folder
// of that name, just gives false.
bool isRegularFile(const fs::path& file) {
    std::error_code error;
    return fs::is_regular_file(file, error);
}

}  // namespace

// Only builds the path: the folder may not exist, so openRecordedEditor looks for the project file
// in it before using it.
std::optional<fs::path> ContentView::currentProjectFolder() const {
    const auto& project = deps_.settings.currentProject().value();
    if (!project)
        return std::nullopt;
    return deps_.settings.baseDirectory().value() / model::projectFolderName(*project);
}

void ContentView::openTimelineEditor() {
    // The ended session's editor is on its way: a second one would make a second project of it.
    if (openingSessionEditor_ || addingSessionTakes_)
        return;
    if (const EditorPtr editor = loadedEditor.value()) {
        if (!holdsSessionProject(editor) || takesOutsideSessionProject().empty()) {
            showEditor.set(true);
            return;
        }
        // The session's project, with the takes recorded since it was last open added.
        addingSessionTakes_ = true;
        // The flag is cleared before anything else in the callback, or the check at the top would
        // block every later opening. The editor is shown only if it is still the loaded one, so
        // another editor loaded meanwhile is not brought up in its place.
        addSessionTakes(editor, guarded([this, editor] {
                            addingSessionTakes_ = false;
                            if (loadedEditor.value() == editor)
                                showEditor.set(true);
                        }));
        return;
    }
    openRecordedEditor({});
}

// The order of the checks decides which project wins. A session whose takes already have a project
// goes back to that one; next comes a project file in the current folder, to which
// presentWithSessionTakes adds the session's takes; only then is a new project made.
void ContentView::openRecordedEditor(Opened shown) {
    const bool hasTakes = !deps_.recorder.recordingSegments().value().empty();
    if (hasTakes && sessionProject()) {
        openStoredProject(sessionProject()->id, std::move(shown));
        return;
    }
    if (const auto folder = currentProjectFolder(); folder && isRegularFile(*folder / kSavedTimelineFileName)) {
        loadTimelineFile(*folder, std::move(shown));
        return;
    }
    openNewRecordedProject(std::move(shown));
}

void ContentView::openStoredProject(const Uuid& id, Opened shown) {
    deps_.projectManager.openProjectWithReason(
        id, guarded([this, shown = std::move(shown)](Result<model::TimelineProject> project) mutable {
            if (!project) {
                // Without takes there is nothing to rescue, so the failure goes to the caller and
                // no editor opens. With takes, the recordings matter more than the unreadable
                // project, and a new one is made for them.
                if (deps_.recorder.recordingSegments().value().empty()) {
                    if (shown)
                        shown(Error{project.error().message});
                    return;
                }
                logMessage(LogCategory::warning, "The stored project cannot be read; the takes go into a new one: " +
                                                     logSafe(project.error().message));
                // Forgets the unreadable project, so that a later opening does not try it again.
                // loadTakesIntoEditor sets the new project here once its editor has loaded.
                sessionProject_.reset();
                openNewRecordedProject(std::move(shown));
                return;
            }
            // As stored: the user may have changed it in another editor since it was last written.
            presentWithSessionTakes(makeEditor(std::move(project).value()), std::move(shown));
        }));
}

void ContentView::openNewRecordedProject(Opened shown) {
    const auto& current = deps_.settings.currentProject().value();
    model::TimelineProject project = model::TimelineProject::makeNew(current ? current->name : "Untitled");
    project.quality = deps_.settings.quality().value();
    project.exportFormat = deps_.settings.exportFormat().value();
    // The last recording's cursor events go into the project only when the session has no takes,
    // the same case in which loadTakesIntoEditor falls back to the last recorded files.
    if (deps_.recorder.recordingSegments().value().empty() && !deps_.recorder.lastCursorEvents().value().empty())
        project.cursorEvents = deps_.recorder.lastCursorEvents().value();
    // Worked out before the work is queued, so the trims describe the recorder as it is at this
    // call.
    const StartTrims trims = computeStartTrimOffsets();
    EditorPtr editor = makeEditor(std::move(project));
    deps_.dispatcher.mainQueue().async(guarded([this, editor, trims, shown = std::move(shown)]() mutable {
        loadTakesIntoEditor(editor, trims, std::move(shown));
    }));
}

void ContentView::loadTakesIntoEditor(const EditorPtr& editor, const StartTrims& trims, Opened shown) {
    RecorderEngine& recorder = deps_.recorder;
    // A copy, used both for loading and for the list of held takes: a take recorded while the
    // editor loads is then not counted as part of the project.
    const std::vector<model::RecordingSegment> takes = recorder.recordingSegments().value();
    // The project made of the session's takes is the session's project: later takes go into it.
    if (!takes.empty())
        shown = [this, takes, shown = std::move(shown)](Result<EditorPtr> editor) {
            // Only a successful load changes sessionProject_; after a failure the takes still
            // count as being in no new project.
            if (editor) {
                SessionProject held{
                    takes.front().id, (*editor)->currentProject().id, (*editor)->currentProject().name, {}};
                // With takes A and B the list holds both ids; a take C recorded later is missing
                // from it, which marks C as still to be added.
                for (const model::RecordingSegment& take : takes)
                    held.takes.push_back(take.id);
                sessionProject_ = std::move(held);
            }
            if (shown)
                shown(std::move(editor));
        };
    auto present = guarded([this, editor, shown = std::move(shown)] { presentLoadedEditor(editor, shown); });
    if (!takes.empty()) {
        editor->loadRecording(takes, std::move(present));
        return;
    }
    // No takes: the last recorded files are loaded instead. The trims are used on this path only;
    // takes are loaded without them.
    editor::ImportedVideos videos;
    videos.cameraFile = fileUrl(recorder.lastRecordedFile().value());
    videos.secondCameraFile = fileUrl(recorder.lastSecondaryRecordedFile().value());
    videos.screenFile = fileUrl(recorder.lastScreenRecordedFile().value());
    videos.switchPoints = recorder.switchPoints().value();
    videos.cameraTrim = trims.primary;
    videos.secondCameraTrim = trims.secondary;
    videos.screenTrim = trims.screen;
    editor->loadVideos(std::move(videos), std::move(present));
}

StartTrims ContentView::computeStartTrimOffsets() const {
    const RecorderEngine& recorder = deps_.recorder;
    TrackStarts starts;
    starts.primary = recorder.primaryRecordingStartWallClock().value();
    starts.secondary = recorder.secondaryRecordingStartWallClock().value();
    starts.screen = recorder.screenRecordingStartWallClock().value();
    // Passed beside the start times so that the calculation can tell which tracks really left a
    // file.
    starts.primaryRecorded = recorder.lastRecordedFile().value().has_value();
    starts.secondaryRecorded = recorder.lastSecondaryRecordedFile().value().has_value();
    starts.screenRecorded = recorder.lastScreenRecordedFile().value().has_value();
    const StartTrims trims = computeStartTrims(starts);
    if (trims.anyPositive())
        logPlainLine(startTrimLine(trims));
    return trims;
}

// Passes no callback, so a file that cannot be read leaves only a line in the log.
void ContentView::loadSavedTimelineProject(const fs::path& folder) {
    loadTimelineFile(folder, {});
}

void ContentView::loadTimelineFile(const fs::path& folder, Opened shown) {
    const fs::path file = folder / kSavedTimelineFileName;
    // A missing file is no error here: nothing opens and the callback is not called.
    if (!isRegularFile(file))
        return;
    // A file placed here by hand or by another tool: dates are seconds since the 2001 reference date.
    const Result<std::string> text = readFile(file);
    // A read error is put into the same result as a decoding error, so one branch below reports
    // both.
    Result<model::TimelineProject> project =
        text ? model::decodeProjectDocument(*text, model::DateCoding::referenceSeconds) : Error{text.error()};
    if (!project) {
        logMessage(LogCategory::error, "Failed to load project: " + project.error().message);
        if (shown)
            shown(Error{"\u201C" + file.string() + "\u201D could not be read. " + project.error().message});
        return;
    }
    // The file is read into the store once: from then on the stored project, with what the user did
    // to it, is the project, and the file's text (also one edited by hand since) never replaces it.
    // That holds for this folder: a copy of the file elsewhere (a project folder copied as a
    // template) is a project of its own, under an id of its own.
    const model::ProjectFileIdentity identity = deps_.projectManager.identifyProjectFile(folder, project->id);
    if (identity.stored) {
        logMessage(LogCategory::info, "The store holds the project of \u201C" + logSafe(file.string()) +
                                          "\u201D already: its stored version opens, and the file is not read again");
        openStoredProject(identity.id, std::move(shown));
        return;
    }
    if (identity.id != project->id) {
        logMessage(LogCategory::info, "\u201C" + logSafe(file.string()) +
                                          "\u201D is a copy of a project read from another folder: it opens as a "
                                          "project of its own");
        // Must happen before the editor is made, so that the editor works under the new id. If the
        // file carries id X and the identity gives Y, the project goes on as Y and the project
        // stored as X is left alone.
        project->id = identity.id;
    }
    EditorPtr editor = makeEditor(std::move(*project));
    deps_.dispatcher.mainQueue().async(guarded(
        [this, editor, shown = std::move(shown)]() mutable { presentWithSessionTakes(editor, std::move(shown)); }));
}

// The takes go in before the preview is rebuilt, so the rebuild covers them and the caller hears
// back only after both steps.
void ContentView::presentWithSessionTakes(const EditorPtr& editor, Opened shown) {
    if (deps_.recorder.recordingSegments().value().empty()) {
        presentSavedProjectEditor(editor, std::move(shown));
        return;
    }
    addSessionTakes(editor, guarded([this, editor, shown] { presentSavedProjectEditor(editor, shown); }));
}

void ContentView::presentSavedProjectEditor(const EditorPtr& editor, Opened shown) {
    editor->schedulePreviewRebuild(editor::PreviewRebuildReason::structural,
                                   guarded([this, editor, shown] { showLoadedEditor(editor, shown); }));
}

void ContentView::importVideoFiles() {
    std::vector<fs::path> files = deps_.chooseVideoFiles ? deps_.chooseVideoFiles() : std::vector<fs::path>{};
    // No chooser and a chooser that returns nothing end the same way: no project is made.
    if (files.empty())
        return;
    // The first file is the camera's, the second the second camera's; further files are not used.
    if (files.size() > 2)
        files.resize(2);
    examineImportedFiles(std::move(files), 0, {});
}

// Examines one file at a time and calls itself from the callback. Two files run with next at 0 and
// 1, and at 2 the import opens. One refusal ends the whole import, even if the first file was
// accepted, since no project exists until all files have passed.
void ContentView::examineImportedFiles(std::vector<fs::path> files, size_t next,
                                       std::vector<editor::ShortFileNotice> notices) {
    if (next == files.size()) {
        openImportedFiles(files, std::move(notices));
        return;
    }
    // Taken before the list is moved into the callback below; the list must not be read here after
    // that.
    const model::Url file = *fileUrl(files[next]);
    importProbes_->examineFile(file, guarded([this, files = std::move(files), next,
                                              notices = std::move(notices)](const editor::MediaFacts& facts) mutable {
                                   const std::string name = files[next].filename().string();
                                   if (const auto refusal = editor::importRefusal(name, facts)) {
                                       logMessage(LogCategory::warning, "Import refused: " + logSafe(*refusal));
                                       deps_.recorder.errorMessage().set(*refusal);
                                       return;
                                   }
                                   if (auto notice = editor::shortFileNotice(name, facts))
                                       notices.push_back(std::move(*notice));
                                   examineImportedFiles(std::move(files), next + 1, std::move(notices));
                               }));
}

// Needs at least one file, which importVideoFiles makes sure of; the first one also names the
// project.
void ContentView::openImportedFiles(const std::vector<fs::path>& files, std::vector<editor::ShortFileNotice> notices) {
    model::TimelineProject project = model::TimelineProject::makeNew(projectNameFromFile(files.front()));
    project.quality = deps_.settings.quality().value();
    project.exportFormat = deps_.settings.exportFormat().value();
    EditorPtr editor = makeEditor(std::move(project));
    editor::ImportedVideos videos;
    videos.cameraFile = fileUrl(files[0]);
    if (files.size() > 1)
        videos.secondCameraFile = fileUrl(files[1]);
    editor->loadVideos(videos, guarded([this, editor, notices = std::move(notices)] {
                           showLoadedEditor(editor);
                           if (notices.empty())
                               return;
                           // Two files cut short share one notice.
                           std::string detail = notices.front().detail;
                           // The first notice gives the title, and the second adds its own title
                           // inside the text: details "a" and "b" with second title "B" become "a
                           // B: b".
                           for (size_t i = 1; i < notices.size(); ++i)
                               detail += " " + notices[i].title + ": " + notices[i].detail;
                           showNotice(notices.front().title, detail, GlimraNoticeStyle::warning);
                       }));
}

// Loads without showing: the callback gets the editor once its preview is rebuilt, or null on
// failure, and decides what to do with it.
void ContentView::loadSavedEditor(const Uuid& id, std::function<void(EditorPtr)> done) {
    deps_.projectManager.openProjectWithReason(
        id, guarded([this, id, done = std::move(done)](Result<model::TimelineProject> project) {
            if (!project) {
                // The user learns why, and may take the row out of the lists.
                model::ProjectMetadata row;
                // The id is set first so that the failure can still name the project when the
                // recent list has no row for it.
                row.id = id;
                for (const model::ProjectMetadata& recent : deps_.projectManager.recentProjects().value())
                    if (recent.id == id)
                        row = recent;
                projectOpenFailure.set(ProjectOpenFailure{row, project.error().message});
                done(nullptr);
                return;
            }
            EditorPtr editor = makeEditor(std::move(project).value());
            editor->schedulePreviewRebuild(editor::PreviewRebuildReason::structural, [editor, done] { done(editor); });
        }));
}

}  // namespace glimra::app
