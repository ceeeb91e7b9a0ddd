/*
 * Builds everything an export needs from a project and then hands it to a finisher that writes the
 * movie. One state object passes through the stages in a fixed order: choosing and probing the
 * sources, fixing the frame and creating the video tracks, inserting clips, adding the second
 * source and the sound, and choosing how the picture is made. Each stage relies on fields that
 * earlier ones filled. A stage reports failure by returning a filled result, while an empty one
 * means carry on, and cancellation is looked at between stages.
 */
#include "Glimra/export/pip_exporter.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "Glimra/editor/sort_orders.h"
#include "Glimra/editor/track_queries.h"
#include "Glimra/export/export_failure_text.h"
#include "Glimra/export/export_frame_plan.h"
#include "Glimra/export/export_log_text.h"
#include "Glimra/export/export_plan_rules.h"
#include "Glimra/export/planned_instruction_builders.h"
#include "Glimra/export/session_export_finisher.h"
#include "Glimra/preview/audio_fx_tap.h"
#include "Glimra/preview/clip_transition_instructions.h"
#include "Glimra/render/export_background_layers.h"
#include "platform/foundation/log.h"

namespace glimra::exporter {

namespace {

// The composition's video tracks: the primary clips, every second primary clip when they are
// joined by clip transitions, and the secondary or screen source.
constexpr composition::TrackId kPrimaryTrackId = 1;
constexpr composition::TrackId kTransitionTrackId = 10;

// Fills only the services that the caller left empty, so anything supplied is kept.
ExportServices withDefaults(ExportServices services) {
    if (!services.makeTap) {
        services.makeTap = [](const model::TimelineProject& project, const Uuid& trackId) {
            return preview::makeTrackAudioFXTap(project.audioFX, trackId);
        };
    }
    if (!services.makeBlurredFrame) {
        // The closure holds its own copy of the sources, because the services object it is stored
        // in is moved on afterwards.
        services.makeBlurredFrame = [sources = services.mediaSources](
                                        std::shared_ptr<const composition::Composition> composition,
                                        const MediaTime& time, double radius, int width, int height) {
            return render::makeBlurredFrameImage(std::move(composition), time, radius, width, height, sources);
        };
    }
    // Comes last because the default finisher copies makeBlurredFrame, which the step above may
    // just have filled. If a finisher is supplied, makeSession is not consulted here.
    if (!services.finisher) {
        services.finisher = std::make_shared<SessionExportFinisher>(FinisherServices{
            services.makeSession ? services.makeSession : platformExportSessions(services.mediaSources),
            services.makeFilterHandler, services.makeBlurredFrame, services.dispatcher});
    }
    return services;
}

// The display sizes of the sources the export shows, as far as they were measured.
std::vector<model::Size> sourceSizes(const ExportState& state) {
    // The primary size is always listed; the screen's joins only once prepareFrame has stored one.
    std::vector<model::Size> sizes{state.primaryDisplaySize};
    if (state.screenDisplaySize)
        sizes.push_back(*state.screenDisplaySize);
    return sizes;
}

}  // namespace

// The probes and builders read services_, not the parameter, which has been moved from by then;
// services_ must therefore be initialised before them.
PiPExporter::PiPExporter(model::TimelineProject project, ExportServices services)
    : project_(std::move(project)),
      services_(withDefaults(std::move(services))),
      probes_(services_.probe, services_.fileAttributes),
      builders_(services_.builders ? services_.builders : std::make_shared<PlannedInstructionBuilders>()),
      compositor_(std::make_shared<render::GlimraVideoCompositor>()) {}

editor::ExportOutcome PiPExporter::exportTo(const std::string& outputPath, const Progress& progress,
                                            const std::atomic<bool>& cancelled) {
    // Made anew for each call, so nothing from an earlier run carries over.
    ExportState state{project_, outputPath};
    // The finisher is reached only when every stage has succeeded and no cancellation was seen.
    if (StageResult failed = prepare(state, cancelled))
        return failed;
    return services_.finisher->finish(state, progress, cancelled);
}

editor::ExportOutcome PiPExporter::prepare(ExportState& state, const std::atomic<bool>& cancelled) {
    const auto stopped = [&cancelled]() -> StageResult {
        if (cancelled)
            return editor::ExportFailure::of(editor::ExportError::exportCancelled);
        return std::nullopt;
    };
    // The order matters: prepareFrame reads the asset and the transition flag that start stores,
    // and the stages after it find the composition's tracks already made. The stages do not
    // receive the cancel flag, so a request made during one takes effect when it returns.
    for (StageResult (PiPExporter::*stage)(ExportState&) :
         {&PiPExporter::start, &PiPExporter::prepareFrame, &PiPExporter::insertPrimaryClips,
          &PiPExporter::addSecondaryTrack}) {
        // A stage's own failure is tested before cancellation, so it is the one reported when both
        // occur.
        if (StageResult failed = (this->*stage)(state))
            return failed;
        if (StageResult failed = stopped())
            return failed;
    }
    // No result is taken from this step, so sound cannot fail the export here; only the cancel
    // check follows.
    addAudio(state);
    if (StageResult failed = stopped())
        return failed;
    chooseVideoPath(state);
    return stopped();
}

PiPExporter::StageResult PiPExporter::start(ExportState& state) {
    for (const std::string& line : exportStartLines(project_))
        logPlainLine(line);
    state.primaryTrack = editor::firstPrimary(project_.tracks);
    state.secondaryOrScreenTrack = editor::firstSecondaryOrScreen(project_.tracks);
    const std::optional<model::TimelineClip> primaryClip = primarySourceClip(project_);
    // Both are needed: the lines below dereference the track and the clip without further tests.
    if (!state.primaryTrack || !primaryClip)
        return editor::ExportFailure::of(editor::ExportError::noVideoTrack);

    state.firstPrimaryClip = *primaryClip;
    // The clips are copied before sorting, so the track keeps its own order.
    state.sortedPrimaryClips = state.primaryTrack->clips;
    editor::sortByStartTime(state.sortedPrimaryClips);
    // Decided on the sorted clips; prepareFrame reads the answer to know whether a second primary
    // track is needed.
    state.usesTransitionTrack = preview::joinsClipsByTransitions(project_.layout.arrangement, state.sortedPrimaryClips);

    const std::string path = state.firstPrimaryClip.sourceURL.path();
    media::MediaResult<media::AssetInfo> asset = probes_.probe(path);
    // The probe result must be checked here, before its value is moved out below.
    if (StageResult unusable = unusableSourceFailure(path, asset))
        return unusable;
    state.primaryAsset = std::move(asset.value());
    return std::nullopt;
}

PiPExporter::StageResult PiPExporter::prepareFrame(ExportState& state) {
    // Points into state.primaryAsset, which therefore must not be replaced while this stage runs.
    const media::TrackInfo* video = state.primaryAsset.firstTrack(media::TrackKind::Video);
    if (!video) {
        const std::string path = state.firstPrimaryClip.sourceURL.path();
        return editor::ExportFailure::noVideoTrackIn(std::filesystem::path(path).filename().string(), path);
    }
    state.primaryVideoTrack = *video;

    composition::Composition& composition = *state.composition;
    // Both primary tracks get the transform and natural size of the first clip's source, so clips
    // that alternate between them are placed alike.
    const auto addVideoTrack = [&](composition::TrackId preferredId) -> std::optional<composition::TrackId> {
        const auto id = composition.addTrack(composition::MediaType::Video, preferredId);
        if (id) {
            composition.track(*id)->preferredTransform = video->preferredTransform;
            composition.track(*id)->naturalSize = video->naturalSize;
        }
        return id;
    };
    const auto primaryId = addVideoTrack(kPrimaryTrackId);
    if (!primaryId)
        return editor::ExportFailure::of(editor::ExportError::noVideoTrack);
    // The id that addTrack returned is stored, since the one passed in is only a preference; later
    // code should read it from the state.
    state.compositionPrimaryTrack = *primaryId;
    // Unlike the primary track, a refused transition track does not end the export; its field is
    // left empty, and its users have to allow for that.
    if (state.usesTransitionTrack)
        state.compositionTransitionTrack = addVideoTrack(kTransitionTrackId);

    // The frame as the editor window names it beforehand: the primary source, which was read above,
    // and the secondary or screen source, measured through the same cache.
    const std::optional<ExportFramePlan> plan =
        planExportFrame(project_, [this](const std::string& path) { return probes_.probe(path); });
    if (!plan)
        return editor::ExportFailure::of(editor::ExportError::noVideoTrack);
    state.primaryDisplaySize = plan->primaryDisplaySize;
    state.screenDisplaySize = plan->screenDisplaySize;
    state.renderSize = plan->renderSize;
    // Reads the three sizes stored just above, so it cannot move ahead of them.
    logFramePlan(state);
    state.videoComposition.renderSize = state.renderPixels();
    // The frame rate follows the primary source alone, whatever the second source runs at.
    state.videoComposition.frameDuration = frameDurationFor(video->nominalFrameRate);
    return std::nullopt;
}

// Only describes the plan: the base size and largest side are worked out again for the text, and
// nothing here feeds back into the render size.
void PiPExporter::logFramePlan(const ExportState& state) const {
    const media::PixelSize base = qualityBaseSize(project_.quality);
    const double sourceMaxDim = render::largestSourceSide(sourceSizes(state));
    logPlainLine("📦 EXPORT: primaryDisplaySize=" + sizeText(state.primaryDisplaySize) +
                 ", screenDisplaySize=" + (state.screenDisplaySize ? sizeText(*state.screenDisplaySize) : "nil"));
    logPlainLine("📦 EXPORT: quality=" + std::to_string(base.width) + "x" + std::to_string(base.height) +
                 ", capped render size=" + sizeText(state.renderSize) + " (source max dim=" + decimal(sourceMaxDim) +
                 ")");
}

}  // namespace glimra::exporter
