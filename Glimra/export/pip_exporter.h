#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Glimra/editor/export_error.h"
#include "Glimra/export/export_probe_cache.h"
#include "Glimra/export/export_services.h"
#include "Glimra/export/export_state.h"
#include "Glimra/model/timeline_project.h"
#include "Glimra/render/video_compositor.h"

// The exporter: turns its own copy of a timeline project into one movie file. One exporter serves
// one export. The operation runs its stages strictly one after another on the calling thread: the
// start lines and the primary source; the composition's video tracks and the render size; the
// primary clips (alternating between two tracks for clip transitions, else on one); the secondary
// or screen track; one audio track per project track with sound; the decision flags and the video
// composition (the custom compositor's segments, or layer instructions with the background upgrade
// where it applies); then the finisher's overlays, session and progress.
//
// Thread: any one thread per export, never main (it blocks while media files are read and the file
// is written). The progress callback runs on that thread.
namespace glimra::exporter {

class PiPExporter {
public:
    using Progress = std::function<void(double fraction)>;

    explicit PiPExporter(model::TimelineProject project, ExportServices services = {});

    const model::TimelineProject& project() const { return project_; }

    // Writes the movie to `outputPath`. None when the file is complete; otherwise noVideoTrack (no
    // primary track or clip, no picture in the primary source, the video track refused),
    // exportCancelled (when `cancelled` turns true, or the session was cancelled), exportFailed, or
    // the media layer's error unchanged (the primary source or the secondary one cannot be read, a
    // clip's length is unknown, an insertion is refused, the writer fails). A file already at
    // `outputPath` is left alone unless the export completes.
    editor::ExportOutcome exportTo(const std::string& outputPath, const Progress& progress,
                                   const std::atomic<bool>& cancelled);

    // Every stage up to the video composition, into `state` (made for this exporter's project); the
    // finisher is not called. None when the stages got through.
    editor::ExportOutcome prepare(ExportState& state, const std::atomic<bool>& cancelled);

    // How many media files the export's probe cache opened.
    int probeCount() const { return probes_.probeCount(); }

private:
    using StageResult = editor::ExportOutcome;

    StageResult start(ExportState& state);
    StageResult prepareFrame(ExportState& state);
    void logFramePlan(const ExportState& state) const;
    StageResult insertPrimaryClips(ExportState& state);
    // With `runsOnTo` past the clip's end the picture goes on to it: the file's pictures after the
    // shown part, where the file ends its last picture held.
    StageResult insertClip(ExportState& state, const model::TimelineClip& clip, composition::TrackId target,
                           const std::optional<MediaTime>& cutAt,
                           const std::optional<MediaTime>& runsOnTo = std::nullopt);
    StageResult addSecondaryTrack(ExportState& state);
    void addAudio(ExportState& state);
    std::optional<AudioSourceTrack> findAudioTrack(const std::string& path);
    // Logs, as the load does, why a file without sound had its only sound left out; once per file
    // in `told`.
    void sayWhySoundIsLeftOut(const std::string& path, std::set<std::string>& told);
    void chooseVideoPath(ExportState& state);
    void runCustomCompositorPath(ExportState& state);
    void mixInPiPSegments(ExportState& state);
    void decideBackgroundUpgrade(ExportState& state);
    void upgradeToCustomCompositor(ExportState& state);
    graphics::Frame frostedFrame(const ExportState& state) const;
    bool transitionTrackHoldsClips(const ExportState& state) const;

    model::TimelineProject project_;
    ExportServices services_;
    ExportProbeCache probes_;
    std::shared_ptr<ExportInstructionBuilders> builders_;
    std::shared_ptr<render::GlimraVideoCompositor> compositor_;
};

}  // namespace glimra::exporter
