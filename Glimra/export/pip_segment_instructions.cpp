/*
 * Segment geometry and spans are taken from the preview's own functions, so a segment is laid out
 * in the export by the same code that plays it. What is added here is the tiling: the spans go in
 * start order into an InstructionTiling that holds the camera-alone instruction as its filler, and
 * the plan is then closed at the duration.
 */
#include "Glimra/export/pip_segment_instructions.h"

#include "Glimra/export/arrangement_instructions.h"
#include "Glimra/export/export_track_transforms.h"
#include "Glimra/export/instruction_tiling.h"
#include "Glimra/preview/pip_preview_composition.h"

namespace glimra::exporter {

using composition::CompositionTrack;
using media::AffineTransform;

double pipTransitionDuration(model::PiPTransition transition) {
    return preview::pipTransitionDuration(transition);
}

model::Rect pipOverlayRect(const model::PiPConfig& config, model::Size render) {
    return preview::pipOverlayRect(config, render);
}

// The fill transform is worked out from the overlay's size alone, as if the rect sat at the
// origin, and the move to its corner comes after it. The offset is therefore in render units and
// is not scaled: an overlay with its corner at (100, 50) shifts the fitted picture by exactly 100
// and 50.
AffineTransform pipOverlayTransform(const CompositionTrack& screen, const model::Rect& overlay) {
    return renderFillTransform(screen, overlay.size).then({1, 0, 0, 1, overlay.minX(), overlay.minY()});
}

std::vector<composition::VideoInstruction> buildPiPSegmentSpans(const model::TimelineProject& project,
                                                                const CompositionTrack& camera,
                                                                const CompositionTrack& screen,
                                                                const MediaTime& duration, model::Size render) {
    return preview::pipSegmentSpans(project, camera, screen, duration, render);
}

std::vector<composition::VideoInstruction> buildPiPSegmentInstructions(const model::TimelineProject& project,
                                                                       const CompositionTrack& camera,
                                                                       const CompositionTrack& screen,
                                                                       const MediaTime& duration, model::Size render) {
    // Captures the arguments by reference, which holds because the tiling that uses it does not
    // outlive this call.
    const auto cameraAlone = [&](const MediaTime& start, const MediaTime& end) {
        return singleTrackInstruction(camera, MediaTimeRange::fromStartEnd(start, end), render);
    };
    InstructionTiling tiling(duration, cameraAlone);
    for (composition::VideoInstruction& span : buildPiPSegmentSpans(project, camera, screen, duration, render)) {
        // The times are copied out first because the span is given away in the append call, where
        // the order in which arguments are evaluated is not fixed.
        const MediaTime start = span.timeRange.start, end = span.timeRange.end();
        tiling.append(start, end, std::move(span));
    }
    tiling.fillToEnd();
    std::vector<composition::VideoInstruction> instructions = tiling.take();
    // Keeps the promise of a plan that is never empty, whatever the tiling was left with.
    if (instructions.empty())
        instructions.push_back(cameraAlone(MediaTime::zero(), tiling.duration()));
    return instructions;
}

}  // namespace glimra::exporter
