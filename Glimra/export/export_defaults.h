#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "Glimra/export/export_services.h"

// Plain services: full-frame instructions that show the camera fitted into the canvas (a stand-in
// for the planned instructions where a test wants one source on screen), and the platform's export
// session run with progress every 0.2 s, which an export uses where no finisher is installed.
//
// Thread: the export's own thread.
namespace glimra::exporter {

// Every list shows the primary source (the second track too on the clip-transition list, for the
// times the first is empty) fitted into the canvas, over the whole duration; the compositor's list
// is one instruction with the camera on the whole canvas and the screen not drawn.
class FullFrameInstructionBuilders final : public ExportInstructionBuilders {
public:
    std::vector<composition::VideoInstruction> buildVideoInstructions(const model::TimelineProject& project,
                                                                      const composition::CompositionTrack& primary,
                                                                      const composition::CompositionTrack* secondary,
                                                                      const MediaTime& duration,
                                                                      model::Size renderSize) override;
    std::vector<composition::VideoInstruction> buildClipTransitionInstructions(
        const composition::CompositionTrack& first, const composition::CompositionTrack& second,
        const std::vector<model::TimelineClip>& sortedClips, model::Size renderSize,
        const MediaTime& duration) override;
    std::vector<render::GlimraMultiTrackInstruction> buildMultiSegmentExport(
        const model::TimelineProject& project, const composition::CompositionTrack& camera,
        const composition::CompositionTrack& screen, model::Size renderSize, double durationSeconds) override;
};

// Writes the file with platform/composition's export session over 0 ... the project's duration:
// MPEG-4 for the "MP4" export format, a QuickTime movie otherwise; the audio mix when a track has
// sound. Reports the session's progress every 0.2 s and 1.0 once the file is complete. A session
// that ends cancelled gives exportCancelled; one that fails gives its own error, or exportFailed
// when it has none; any other end gives exportFailed.
class SessionExportFinisher final : public ExportFinisher {
public:
    explicit SessionExportFinisher(std::shared_ptr<composition::MediaSources> sources = nullptr);
    editor::ExportOutcome finish(ExportState& state, const std::function<void(double)>& progress,
                                 const std::atomic<bool>& cancelled) override;

private:
    std::shared_ptr<composition::MediaSources> sources_;
};

}  // namespace glimra::exporter
