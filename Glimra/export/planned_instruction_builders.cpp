/*
 * Each override hands its arguments unchanged to the planning function of the same name in the
 * enclosing namespace and returns its plan. The class keeps no state, so the export reaches the
 * planning only through the ExportInstructionBuilders interface and another implementation can
 * take its place.
 */
#include "Glimra/export/planned_instruction_builders.h"

#include "Glimra/export/clip_transition_instructions.h"
#include "Glimra/export/multi_segment_export.h"
#include "Glimra/export/video_instruction_dispatch.h"

namespace glimra::exporter {

std::vector<composition::VideoInstruction> PlannedInstructionBuilders::buildVideoInstructions(
    const model::TimelineProject& project, const composition::CompositionTrack& primary,
    const composition::CompositionTrack* secondary, const MediaTime& duration, model::Size renderSize) {
    // The namespace qualifier is needed: the bare name would find this member first and the method
    // would call itself without end. The same holds for the two methods below.
    return exporter::buildVideoInstructions(project, primary, secondary, duration, renderSize);
}

std::vector<composition::VideoInstruction> PlannedInstructionBuilders::buildClipTransitionInstructions(
    const composition::CompositionTrack& first, const composition::CompositionTrack& second,
    const std::vector<model::TimelineClip>& sortedClips, model::Size renderSize, const MediaTime& duration) {
    return exporter::buildClipTransitionInstructions(first, second, sortedClips, renderSize, duration);
}

std::vector<render::GlimraMultiTrackInstruction> PlannedInstructionBuilders::buildMultiSegmentExport(
    const model::TimelineProject& project, const composition::CompositionTrack& camera,
    const composition::CompositionTrack& screen, model::Size renderSize, double durationSeconds) {
    // The length is passed as plain seconds here, not as the MediaTime the other two plans take.
    return exporter::buildMultiSegmentExport(project, camera, screen, renderSize, durationSeconds);
}

}  // namespace glimra::exporter
