#pragma once

// The export operation's instruction builders backed by the planning functions: the
// layer-instruction plan chosen by the layout, the clip-transition plan and the multi-segment
// compositor plan. Install it in ExportServices::builders.
//
// Thread: the export's own thread (the plans are pure; the multi-segment plan prints its lines).

#include <vector>

#include "Glimra/export/export_services.h"

namespace glimra::exporter {

class PlannedInstructionBuilders final : public ExportInstructionBuilders {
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

}  // namespace glimra::exporter
