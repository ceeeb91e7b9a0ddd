// The editor's entry into an export: the request's diagnostic picture, the export state the sheet
// shows, and the hand-over of a project copy to the exporter.
#include <filesystem>
#include <string>
#include <utility>

#include "Glimra/editor/decimal_text.h"
#include "Glimra/editor/timeline_editor.h"
#include "Glimra/model/project_media_files.h"
#include "platform/foundation/enum_strings.h"
#include "platform/foundation/log.h"

namespace glimra::editor {

namespace {

const char* flagText(bool value) {
    return value ? "true" : "false";
}

// The overload with an error code does not throw on a file system error but answers false, so a
// path that cannot be examined is logged as not existing.
bool fileExists(const model::Url& url) {
    std::error_code error;
    return std::filesystem::exists(url.path(), error);
}

}  // namespace

// An empty factory is accepted here; exportProject then reports a failure.
void TimelineEditor::setExporterFactory(ProjectExporterFactory factory) {
    exporterFactory_ = std::move(factory);
}

void TimelineEditor::logExportRequest(const model::Url& destination) const {
    const model::TimelineProject& project = currentProject();
    logPlainLine("🚀🚀🚀 EXPORT TRIGGERED: url=" + logSafe(destination.lastPathComponent()) + ", duration=" +
                 decimalText(project.duration()) + "s, tracks=" + std::to_string(project.tracks.size()) +
                 ", transitions=" + std::to_string(project.layoutTransitions.size()));
    for (const model::TimelineTrack& track : project.tracks) {
        logPlainLine("🚀   track[" + std::string(enumToString(track.type)) + "]: " + std::to_string(track.clips.size()) +
                     " clips, duration=" + decimalText(track.duration()) + "s, muted=" + flagText(track.isMuted));
        for (const model::TimelineClip& clip : track.clips) {
            logPlainLine("🚀     clip: start=" + decimalText(clip.startTime) + ", end=" + decimalText(clip.endTime) +
                         ", trim=" + decimalText(clip.trimStart) +
                         ", file=" + logSafe(clip.sourceURL.lastPathComponent()) +
                         " exists=" + flagText(fileExists(clip.sourceURL)));
        }
    }
}

void TimelineEditor::exportProject(model::Url destination, std::function<void(ExportOutcome)> done) {
    // One export at a time: a second request changes nothing, not even the log.
    if (exporter_) {
        if (done)
            done(ExportFailure::of(ExportError::exportFailed));
        return;
    }
    logExportRequest(destination);
    // An export renames its finished file over the destination: never over a file it reads.
    if (const auto media = model::mediaFileAt(currentProject(), destination.path())) {
        logMessage(LogCategory::error,
                   "Export refused: the destination is the project's media file " + logSafe(media->string()));
        if (done)
            done(ExportFailure::mediaError(model::destinationIsMediaMessage(destination.path(), *media)));
        return;
    }
    // Written as a negated comparison so that a NaN duration is refused along with zero and
    // negative ones. In this and the other refusals, done runs before exportProject returns.
    if (!(currentProject().duration() > 0) || !exporterFactory_) {
        if (!exporterFactory_)
            logMessage(LogCategory::error, "Export failed: no exporter is installed");
        if (done)
            done(ExportFailure::of(ExportError::exportFailed));
        return;
    }
    // Held in a local until it is known to exist, because a filled exporter_ means that an export
    // is running and would block later requests.
    std::unique_ptr<ProjectExporter> exporter = exporterFactory_(currentProject());
    if (!exporter) {
        if (done)
            done(ExportFailure::of(ExportError::exportFailed));
        return;
    }
    isExporting_.set(true);
    exportProgress_.set(0.0);
    // Stored before the start, so the exporter is owned for as long as it works and is there for
    // finishExport to release.
    exporter_ = std::move(exporter);

    // The exporter's callbacks may arrive after the editor is gone. Both are passed on to the main
    // queue, and only there is the token tested, right before the editor is touched. If it has
    // expired, progress is dropped and done is not called.
    const std::weak_ptr<int> weak = alive_;
    dispatch::Queue& main = dispatcher_.mainQueue();
    auto progress = [this, weak, &main](double fraction) {
        main.async([this, weak, fraction] {
            if (weak.lock())
                exportProgress_.set(fraction);
        });
    };
    auto completion = [this, weak, &main, done = std::move(done)](ExportOutcome outcome) {
        main.async([this, weak, done, outcome = std::move(outcome)] {
            if (weak.lock())
                finishExport(outcome, done);
        });
    };
    // The last step, since a callback may come as soon as the export runs and expects the state
    // above to be set.
    exporter_->start(std::move(destination), std::move(progress), std::move(completion));
}

// Releases the exporter and clears the flag before calling done, so that done can start the next
// export right away. It runs from a block on the main queue, so the exporter is not destroyed
// inside its own completion call.
void TimelineEditor::finishExport(ExportOutcome outcome, const std::function<void(ExportOutcome)>& done) {
    exporter_.reset();
    isExporting_.set(false);
    if (done)
        done(std::move(outcome));
}

}  // namespace glimra::editor
