/*
 * Builds instruction lists of a single instruction that runs from zero to the given duration. The
 * two plain builders share a helper that centres and scales each given track, and differ in the
 * tracks they pass to it. The compositor's builder fills its camera and screen layers directly. No
 * state is kept, so the calls are independent of each other.
 */
#include "tests/export/full_frame_instruction_builders.h"

#include <algorithm>

#include "Glimra/export/export_plan_rules.h"

namespace glimra::exporter::testing {

namespace {

// The track's picture upright, scaled to fit the canvas and centred.
media::AffineTransform fitTransform(const composition::CompositionTrack& track, model::Size canvas) {
    const model::Size shown = displaySize(track.naturalSize, track.preferredTransform);
    // Written as a negated comparison so that NaN ends up here along with zero and negative sizes.
    // Dividing by zero or NaN would put non-finite numbers into the transform.
    if (!(shown.width > 0) || !(shown.height > 0))
        return track.preferredTransform;
    // The smaller ratio keeps the whole picture visible. A shown size of 1080x1920 on a 1920x1080
    // canvas gives min(1.78, 0.5625) = 0.5625, so the picture is 607.5 wide and tx is (1920 -
    // 607.5) / 2 = 656.25, with ty 0.
    const double scale = std::min(canvas.width / shown.width, canvas.height / shown.height);
    const double tx = (canvas.width - shown.width * scale) / 2;
    const double ty = (canvas.height - shown.height * scale) / 2;
    // The order matters: the track's own transform turns the picture upright first, and the scale
    // and offset then act on the upright picture.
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
    // Without clips there is nothing to show, so the list is empty instead of holding one
    // instruction.
    if (sortedClips.empty())
        return {};
    return {fullFrameInstruction({&first, &second}, duration, renderSize)};
}

std::vector<render::GlimraMultiTrackInstruction> FullFrameInstructionBuilders::buildMultiSegmentExport(
    const model::TimelineProject& project, const composition::CompositionTrack& camera,
    const composition::CompositionTrack& screen, model::Size renderSize, double durationSeconds) {
    using Layer = render::GlimraMultiTrackInstruction::TrackLayer;
    // Both layers are filled by position, so the values must follow the order in which TrackLayer
    // declares its members.
    const Layer cameraLayer{camera.id, {{0, 0}, renderSize}, camera.preferredTransform, true, 0, 1, false};
    const Layer screenLayer{screen.id, {}, screen.preferredTransform, false, 0, 1, true};
    render::GlimraMultiTrackInstruction instruction({MediaTime::zero(), MediaTime::fromSeconds(durationSeconds)},
                                                    {cameraLayer, screenLayer}, renderSize);
    // Intensity and effects follow the project, while the render quality is fixed.
    instruction.filterIntensity = project.filterIntensity;
    instruction.renderQuality = render::FilterRenderQuality::realtimePreview;
    instruction.activeEffects = project.effectSegments;
    return {instruction};
}

}  // namespace glimra::exporter::testing
