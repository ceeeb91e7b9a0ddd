#pragma once

#include <vector>

#include "Glimra/export/export_services.h"

// Instruction builders for tests that want one source on screen in place of the planned layouts.
namespace glimra::exporter::testing {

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

}  // namespace glimra::exporter::testing
