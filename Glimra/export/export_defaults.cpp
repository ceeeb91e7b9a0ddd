/*
 * Supplies simple instruction builders and a finisher that writes the output file. The builders
 * place tracks by one fit rule or, for the compositor, describe the camera and screen as layers of
 * a single instruction. The finisher sets up an export session from the export state, starts it,
 * and blocks the calling thread until the session's completion callback sets a flag guarded by a
 * mutex. While it waits it passes on cancel requests and reports progress, and afterwards it
 * translates the session's status into an export outcome.
 */
#include "Glimra/export/export_defaults.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Glimra/export/export_plan_rules.h"
#include "platform/composition/export_session.h"

namespace glimra::exporter {

namespace {

// Also the pause between two looks at the cancel flag, so a cancel request can take about this
// long to reach the session.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// The track's picture upright, scaled to fit the canvas and centred.
media::AffineTransform fitTransform(const composition::CompositionTrack& track, model::Size canvas) {
    const model::Size shown = displaySize(track.naturalSize, track.preferredTransform);
    // Written as negated comparisons so that a NaN size is caught along with zero and negative
    // ones; the divisions below need positive sizes.
    if (!(shown.width > 0) || !(shown.height > 0))
        return track.preferredTransform;
    // The smaller ratio keeps the whole picture inside the canvas. A 1920 x 1080 picture on a 1080
    // x 1920 canvas gives min(0.5625, 1.78) = 0.5625, so it is shown at 1080 x 607.5 with tx = 0
    // and ty = 656.25.
    const double scale = std::min(canvas.width / shown.width, canvas.height / shown.height);
    const double tx = (canvas.width - shown.width * scale) / 2;
    const double ty = (canvas.height - shown.height * scale) / 2;
    // The preferred transform has to come first, because the scale and the offsets were worked out
    // from the size the picture has after it.
    return track.preferredTransform.then({scale, 0, 0, scale, tx, ty});
}

composition::VideoInstruction fullFrameInstruction(const std::vector<const composition::CompositionTrack*>& tracks,
                                                   const MediaTime& duration, model::Size canvas) {
    composition::VideoInstruction instruction;
    instruction.timeRange = {MediaTime::zero(), duration};
    for (const composition::CompositionTrack* track : tracks) {
        composition::LayerInstruction layer(track->id);
        layer.setTransform(fitTransform(*track, canvas), MediaTime::zero());
        instruction.layers.push_back(layer);
    }
    return instruction;
}

}  // namespace

std::vector<composition::VideoInstruction> FullFrameInstructionBuilders::buildVideoInstructions(
    const model::TimelineProject&, const composition::CompositionTrack& primary, const composition::CompositionTrack*,
    const MediaTime& duration, model::Size renderSize) {
    return {fullFrameInstruction({&primary}, duration, renderSize)};
}

std::vector<composition::VideoInstruction> FullFrameInstructionBuilders::buildClipTransitionInstructions(
    const composition::CompositionTrack& first, const composition::CompositionTrack& second,
    const std::vector<model::TimelineClip>& sortedClips, model::Size renderSize, const MediaTime& duration) {
    if (sortedClips.empty())
        return {};
    // Both tracks stay in the list for the whole duration with fixed transforms, so no transition
    // between clips is drawn; the clips matter only for the empty check.
    return {fullFrameInstruction({&first, &second}, duration, renderSize)};
}

std::vector<render::GlimraMultiTrackInstruction> FullFrameInstructionBuilders::buildMultiSegmentExport(
    const model::TimelineProject& project, const composition::CompositionTrack& camera,
    const composition::CompositionTrack& screen, model::Size renderSize, double durationSeconds) {
    using Layer = render::GlimraMultiTrackInstruction::TrackLayer;
    const Layer cameraLayer{camera.id, {{0, 0}, renderSize}, camera.preferredTransform, true, 0, 1, false};
    const Layer screenLayer{screen.id, {}, screen.preferredTransform, false, 0, 1, true};
    render::GlimraMultiTrackInstruction instruction({MediaTime::zero(), MediaTime::fromSeconds(durationSeconds)},
                                                    {cameraLayer, screenLayer}, renderSize);
    instruction.filterIntensity = project.filterIntensity;
    instruction.renderQuality = render::FilterRenderQuality::realtimePreview;
    instruction.activeEffects = project.effectSegments;
    return {instruction};
}

SessionExportFinisher::SessionExportFinisher(std::shared_ptr<composition::MediaSources> sources)
    : sources_(std::move(sources)) {}

editor::ExportOutcome SessionExportFinisher::finish(ExportState& state, const std::function<void(double)>& progress,
                                                    const std::atomic<bool>& cancelled) {
    // Declared before the session, whose destructor waits for its thread: the completion below runs
    // on that thread and must find them alive.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    auto session = std::make_shared<composition::ExportSession>(state.composition);
    session->setVideoComposition(std::make_shared<composition::VideoComposition>(state.videoComposition));
    if (!state.audioMixInputParameters.empty())
        session->setAudioMix(
            std::make_shared<composition::AudioMix>(composition::AudioMix{state.audioMixInputParameters}));
    session->setOutputPath(state.outputPath);
    session->setOutputFileType(state.project.exportFormat == model::ExportFormat::mp4
                                   ? composition::ExportFileType::Mp4
                                   : composition::ExportFileType::Mov);
    session->setTimeRange({MediaTime::zero(), state.projectDuration});
    if (sources_)
        session->setMediaSources(sources_);

    // The callback captures the locals above by reference, which holds because this function does
    // not leave the wait below until the callback has set the flag.
    session->exportAsynchronously([&] {
        std::lock_guard lock(mutex);
        done = true;
        ended.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        // The predicate is checked before the first wait, so a session that ends before this line
        // is not missed. A false result means the interval passed with the session still running.
        while (!ended.wait_for(lock, kProgressInterval, [&] { return done; })) {
            // This only asks the session to stop. The loop goes on until the completion callback
            // has run, and may ask again at each interval.
            if (cancelled)
                session->cancel();
            // The lock is released while the caller's progress function runs, so a slow one does
            // not hold up the completion callback, which needs the same mutex.
            lock.unlock();
            if (progress)
                progress(session->progress());
            lock.lock();
        }
    }

    // The outcome follows the session's status and not the cancel flag, so an export that
    // completes before a late cancel takes effect still counts as a success.
    switch (session->status()) {
        case composition::ExportStatus::Completed:
            if (progress)
                progress(1.0);
            return std::nullopt;
        case composition::ExportStatus::Cancelled:
            return editor::ExportFailure::of(editor::ExportError::exportCancelled);
        case composition::ExportStatus::Failed:
            if (const auto error = session->error())
                return editor::ExportFailure::mediaError(error->userMessage, error->detail);
            return editor::ExportFailure::of(editor::ExportError::exportFailed);
        default:
            return editor::ExportFailure::of(editor::ExportError::exportFailed);
    }
}

}  // namespace glimra::exporter
