/*
 * Builds a one-track composition from the edited project and runs it through an export session,
 * calling done before exportProject returns. The outcome travels as an optional string, empty on
 * success and a message on failure. The editor is held by reference, so it must outlive the
 * exporter.
 */
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/editor_window/editor_window_services.h"
#include "platform/composition/export_session.h"

// A real export for the export sheet's tests: the first clip of the project's primary track, video
// only, written by the platform's export session (temporary file, then rename), with the editor's
// exporting state published around it as the editor's own export does.
namespace glimra::editor_window::testing {

class CompositionExporter final : public ProjectExporter {
public:
    explicit CompositionExporter(editor::TimelineEditor& editor) : editor_(editor) {}

    void exportProject(const std::filesystem::path& destination,
                       std::function<void(std::optional<std::string>)> done) override {
        // Counts calls, not movies: a project refused below for its duration adds one too.
        ++exports;
        const model::TimelineProject& project = editor_.currentProject();
        // The negated comparison also catches a NaN duration. This exit leaves the exporting state
        // and progress untouched.
        if (!(project.duration() > 0)) {
            done("Export failed");
            return;
        }
        editor_.isExporting().set(true);
        editor_.exportProgress().set(0);
        auto composition = std::make_shared<composition::Composition>();
        const auto track = composition->addTrack(composition::MediaType::Video);
        // The first track must hold a clip, since front() on an empty vector is undefined.
        const model::TimelineClip& clip = project.tracks.front().clips.front();
        // Only the clip's length counts: one lying at 2 to 5 s on the timeline gives the range 0
        // to 3 s.
        const auto range =
            MediaTimeRange::fromStartEnd(MediaTime::zero(), MediaTime::fromSeconds(clip.endTime - clip.startTime));
        std::optional<std::string> error;
        if (const Status inserted =
                composition->insertTimeRange(*track, clip.sourceURL.path(), -1, range, MediaTime::zero());
            !inserted.ok()) {
            error = "Export failed";
        } else {
            auto video = std::make_shared<composition::VideoComposition>();
            video->renderSize = {160, 120};
            video->frameDuration = {1, 30};
            // The duration is read after the insertion, so the instruction spans the clip just
            // added.
            composition::VideoInstruction instruction{{MediaTime::zero(), composition->duration()}};
            instruction.layers = {composition::LayerInstruction(*track)};
            video->instructions = {instruction};
            composition::ExportSession session(composition);
            session.setVideoComposition(video);
            session.setOutputPath(destination.string());
            session.setOutputFileType(destination.extension() == ".mp4" ? composition::ExportFileType::Mp4
                                                                        : composition::ExportFileType::Mov);
            session.exportSynchronously();
            if (const auto failure = session.error())
                error = failure->userMessage + " (" + failure->detail + ")";
        }
        // Failed exports pass here too, and the state is reset before done, so the callback finds
        // exporting already false.
        editor_.exportProgress().set(1);
        editor_.isExporting().set(false);
        done(error);
    }

    int exports = 0;

private:
    editor::TimelineEditor& editor_;
};

}  // namespace glimra::editor_window::testing
