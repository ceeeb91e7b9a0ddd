// The stages that decide how the export's frames are drawn: the decision flags, the layer
// instructions or the custom compositor's segments, and the background upgrade.
#include <string>

#include "Glimra/export/export_log_text.h"
#include "Glimra/export/pip_exporter.h"
#include "Glimra/export/pip_segment_instructions.h"
#include "Glimra/preview/pip_preview_composition.h"
#include "Glimra/render/background_placement.h"
#include "Glimra/render/cinematic_filter.h"
#include "Glimra/render/effect_filter_handler.h"
#include "platform/foundation/log.h"

namespace glimra::exporter {

namespace {

using Style = model::VideoBackground::BackgroundStyle;

// Where the frosted-glass still is taken from the composition, seconds.
constexpr double kFrostedFrameTime = 0.5;

// Whether every layer of the instructions shows the track or a track with nothing on it.
bool showsTrackAlone(const std::vector<composition::VideoInstruction>& instructions,
                     const composition::Composition& composition, composition::TrackId trackId) {
    // Only another track that holds segments breaks the rule. With a primary of id 1 and a track 2
    // that has segments, an instruction naming 2 returns false; if track 2 is empty, the same list
    // returns true. Ids that the composition does not hold are passed over, and an empty list
    // returns true.
    for (const composition::VideoInstruction& instruction : instructions) {
        for (const composition::TrackId id : instruction.sourceTrackIds()) {
            const composition::CompositionTrack* track = composition.track(id);
            if (id != trackId && track && !track->segments.empty())
                return false;
        }
    }
    return true;
}

void logSkippedUpgrade(bool usesCustomCompositor, Style style, bool needsOverlayAnimationTool) {
    logPlainLine("📦🔴 EXPORT UPGRADE SKIPPED: usesCustomCompositor=" + flagText(usesCustomCompositor) +
                 ", bg.style=" + std::string(styleCaseName(style)) +
                 ", needsOverlayAnimationTool=" + flagText(needsOverlayAnimationTool));
}

}  // namespace

// A transition track may be present and still be empty, so its id alone proves nothing; what
// decideFlags and decideBackgroundUpgrade go by is whether it has segments.
bool PiPExporter::transitionTrackHoldsClips(const ExportState& state) const {
    if (!state.compositionTransitionTrack)
        return false;
    const composition::CompositionTrack* track = state.composition->track(*state.compositionTransitionTrack);
    return track && !track->segments.empty();
}

// Chooses between the custom compositor and plain layer instructions, and leaves
// state.videoComposition filled. The tracks, clips, render size and project duration must already
// be in the state; the primary track is dereferenced unchecked, so its id has to name a track of
// the composition.
void PiPExporter::chooseVideoPath(ExportState& state) {
    state.flags = decideFlags(project_, state.compositionSecondaryTrack.has_value(), transitionTrackHoldsClips(state));
    logPlainLine("📦 EXPORT: transitions=" + std::to_string(project_.layoutTransitions.size()) + ", startLayout=" +
                 (project_.transitionStartLayout ? std::string(project_.transitionStartLayout->displayName()) : "nil") +
                 ", secondaryTrack=" + flagText(state.compositionSecondaryTrack.has_value()) + ", renderSize=" +
                 sizeText(state.renderSize) + ", customMultiTrack=" + flagText(state.flags.customMultiTrack));
    // This path ends the stage: it fills the video composition itself and never reaches
    // decideBackgroundUpgrade. It dereferences the secondary track's id without asking, so
    // customMultiTrack may hold only when that track exists.
    if (state.flags.customMultiTrack) {
        runCustomCompositorPath(state);
        return;
    }
    const composition::Composition& composition = *state.composition;
    const composition::CompositionTrack& primary = *composition.track(state.compositionPrimaryTrack);
    if (state.usesTransitionTrack && state.compositionTransitionTrack) {
        state.instructions = builders_->buildClipTransitionInstructions(
            primary, *composition.track(*state.compositionTransitionTrack), state.sortedPrimaryClips, state.renderSize,
            state.projectDuration);
    } else {
        const composition::CompositionTrack* secondary =
            state.compositionSecondaryTrack ? composition.track(*state.compositionSecondaryTrack) : nullptr;
        state.instructions =
            builders_->buildVideoInstructions(project_, primary, secondary, state.projectDuration, state.renderSize);
    }
    // Stored before the upgrade is decided, because the two early returns in
    // decideBackgroundUpgrade leave this composition as the one in use; only the upgrade replaces
    // it.
    state.videoComposition.instructions = state.instructions;
    decideBackgroundUpgrade(state);
}

// Asks for a still only in the frosted glass style. An empty frame stands for none, both for the
// other styles and after a failure, so callers assign the result without a check.
graphics::Frame PiPExporter::frostedFrame(const ExportState& state) const {
    if (project_.background.style != Style::frostedGlass)
        return {};
    Result<graphics::Frame> frame = services_.makeBlurredFrame(
        state.composition, MediaTime::fromSeconds(kFrostedFrameTime), project_.background.frostedBlurRadius,
        static_cast<int>(state.renderSize.width), static_cast<int>(state.renderSize.height));
    // A still that cannot be made leaves the background without it.
    return frame ? std::move(frame.value()) : graphics::Frame();
}

void PiPExporter::runCustomCompositorPath(ExportState& state) {
    const model::VideoBackground background = project_.background;
    state.frostedBackgroundImage = frostedFrame(state);
    const composition::Composition& composition = *state.composition;
    state.multiTrackInstructions = builders_->buildMultiSegmentExport(
        project_, *composition.track(state.compositionPrimaryTrack),
        *composition.track(*state.compositionSecondaryTrack), state.renderSize, state.projectDuration.seconds());
    // The background and its still go onto each instruction before the video composition is built
    // from the list; with no background the builder's instructions stay as they came.
    if (background.style != Style::none) {
        for (render::GlimraMultiTrackInstruction& instruction : state.multiTrackInstructions) {
            instruction.background = background;
            instruction.frostedBackgroundImage = state.frostedBackgroundImage;
        }
    }
    if (state.flags.hasPiPSegments)
        mixInPiPSegments(state);
    else
        state.videoComposition = render::makeVideoComposition(state.multiTrackInstructions, state.renderPixels(),
                                                              state.frameDuration(), compositor_);
    logPlainLine(
        "📦 EXPORT: Using CUSTOM COMPOSITOR with " + std::to_string(state.multiTrackInstructions.size()) +
        " instructions, customClass=GlimraVideoCompositor, filter=" + flagText(project_.cinematicFilterId.has_value()) +
        ", effects=" + flagText(!project_.effectSegments.empty()));
    logSkippedUpgrade(true, background.style, state.flags.needsOverlayAnimationTool);
    // usesFilteredComposition depends on this: while the compositor draws the video, the film look
    // and effects are its work, and the per-frame filter is not run over its frames a second time.
    state.usesCustomCompositor = true;
}

// The picture-in-picture segments drawn by their layers over their spans, the layout's segments
// everywhere else, as the preview mixes them. The segments' frames take the film look, go into the
// background's inset as the full frame would, and then take the whole-frame effects.
void PiPExporter::mixInPiPSegments(ExportState& state) {
    // Must run after the instructions have their background and the frosted still is in the state,
    // since both go into the mixed composition; called earlier, the segments' frames would be
    // finished without the still.
    const composition::Composition& composition = *state.composition;
    std::vector<composition::VideoInstruction> pip = buildPiPSegmentSpans(
        project_, *composition.track(state.compositionPrimaryTrack),
        *composition.track(*state.compositionSecondaryTrack), state.projectDuration, state.renderSize);
    std::vector<render::MixedSpan> spans = preview::pipOverLayoutSpans(state.multiTrackInstructions, pip);
    // Falls back to the standard effect filter when the services bring none, so pipSpanFinish is
    // given a factory either way.
    const preview::FilterHandlerFactory makeFilter =
        services_.makeFilterHandler ? services_.makeFilterHandler : &render::makeEffectFilterHandler;
    composition::FrameFilterHandler layered = preview::pipSpanFinish(
        project_, state.renderSize, state.frostedBackgroundImage, render::FilterRenderQuality::finalExport, makeFilter);
    state.videoComposition =
        render::makeMixedVideoComposition(state.multiTrackInstructions, std::move(spans), state.renderPixels(),
                                          state.frameDuration(), compositor_, std::move(layered));
    logPlainLine("📦 EXPORT: " + std::to_string(pip.size()) + " picture-in-picture segment(s) over the layout");
}

// With no background, or when the overlay animation tool is needed, the layer instructions stand
// as they are. When they show more than the primary track they also stand, but
// backgroundNeedsLayerTree is set; otherwise the compositor takes over. state.instructions must be
// built first, because the choice reads their layers.
void PiPExporter::decideBackgroundUpgrade(ExportState& state) {
    const Style style = project_.background.style;
    if (style == Style::none || state.flags.needsOverlayAnimationTool) {
        logSkippedUpgrade(false, style, state.flags.needsOverlayAnimationTool);
        state.usesCustomCompositor = false;
        return;
    }
    // The upgrade draws the primary track alone: layer instructions that show more keep their
    // drawing, and the background goes behind them by layers.
    if (transitionTrackHoldsClips(state) ||
        !showsTrackAlone(state.instructions, *state.composition, state.compositionPrimaryTrack)) {
        logSkippedUpgrade(false, style, false);
        state.usesCustomCompositor = false;
        state.backgroundNeedsLayerTree = true;
        return;
    }
    upgradeToCustomCompositor(state);
}

// Replaces the layer plan with a single compositor instruction that runs from zero to the
// project's end and draws the video inset on its background. It relies on the checks in
// decideBackgroundUpgrade: a plan that shows other tracks would lose them here.
void PiPExporter::upgradeToCustomCompositor(ExportState& state) {
    const model::VideoBackground background = project_.background;
    // Feeds the log lines below and nothing else; insetOnBackground is given the background and
    // the render size instead.
    const BackgroundInset inset = backgroundInset(background, state.renderSize);
    const composition::Composition& composition = *state.composition;
    const composition::CompositionTrack& primary = *composition.track(state.compositionPrimaryTrack);
    const composition::CompositionTrack* secondary =
        state.compositionSecondaryTrack ? composition.track(*state.compositionSecondaryTrack) : nullptr;
    render::GlimraMultiTrackInstruction instruction = render::insetOnBackground(
        {MediaTime::zero(), state.projectDuration}, primary, secondary, background, state.renderSize);
    const size_t layers = instruction.trackLayers.size();
    // The film look and effects travel on the instruction because usesCustomCompositor, set at the
    // end, rules out the session stage's filter. Without a filter id the instruction keeps the
    // filter value it came with.
    if (project_.cinematicFilterId)
        instruction.cinematicFilter = render::cinematicFilterById(*project_.cinematicFilterId);
    instruction.filterIntensity = project_.filterIntensity;
    instruction.renderQuality = render::FilterRenderQuality::realtimePreview;
    instruction.activeEffects = project_.effectSegments;
    state.frostedBackgroundImage = frostedFrame(state);
    instruction.frostedBackgroundImage = state.frostedBackgroundImage;

    // The old layer plan is dropped so that the state holds one description of the video; the new
    // video composition then overwrites the one chooseVideoPath had filled with those layers.
    state.instructions.clear();
    state.multiTrackInstructions = {instruction};
    state.videoComposition = render::makeVideoComposition(state.multiTrackInstructions, state.renderPixels(),
                                                          state.frameDuration(), compositor_);
    logPlainLine("📦🟢 EXPORT UPGRADE: CUSTOM COMPOSITOR activated for background");
    logPlainLine("📦🟢   bg.style=" + std::string(styleCaseName(background.style)) +
                 ", insetPercent=" + decimal(background.insetPercent) + ", bgPad=" + decimal(inset.bgPad) +
                 ", bgCR=" + decimal(inset.bgCR));
    logPlainLine("📦🟢   videoRect=" + rectText(inset.videoRect) + ", renderSize=" + sizeText(state.renderSize));
    logPlainLine("📦🟢   trackLayers=" + std::to_string(layers) + ", primaryTrackID=" + std::to_string(primary.id));
    logPlainLine("📦🟢   preferredTransform=" + transformText(primary.preferredTransform));
    state.usesCustomCompositor = true;
}

}  // namespace glimra::exporter
