#include "Glimra/export/pip_segment_instructions.h"

#include <algorithm>
#include <cmath>

#include "Glimra/export/arrangement_instructions.h"
#include "Glimra/export/export_track_transforms.h"
#include "Glimra/export/instruction_tiling.h"
#include "Glimra/preview/fill_compositions.h"
#include "Glimra/preview/pip_preview_composition.h"

namespace glimra::exporter {

namespace {

using composition::CompositionTrack;
using composition::LayerInstruction;
using media::AffineTransform;
using model::PiPTransition;

media::AffineTransform translation(double x, double y) {
    return {1, 0, 0, 1, x, y};
}

// The overlay's three placements: in place, shrunk to a hundredth towards the frame's origin, and
// shifted right by the render width in the track's own pixels.
struct OverlayPlacements {
    AffineTransform inPlace;
    AffineTransform scaled;
    AffineTransform slid;
};

OverlayPlacements overlayPlacements(const CompositionTrack& screen, const model::Rect& overlay, double renderWidth) {
    const AffineTransform inPlace = pipOverlayTransform(screen, overlay);
    return {inPlace, inPlace.then({0.01, 0, 0, 0.01, 0, 0}), translation(renderWidth, 0).then(inPlace)};
}

// The overlay ramping between its place and the transition's other placement: in from it when
// `entering`, else out to it.
void applyRamp(LayerInstruction& layer, PiPTransition transition, const OverlayPlacements& p, bool entering,
               const MediaTimeRange& ramp) {
    const auto between = [&](const AffineTransform& away) {
        layer.setTransformRamp(entering ? away : p.inPlace, entering ? p.inPlace : away, ramp);
    };
    switch (transition) {
        case PiPTransition::cut:
            break;
        case PiPTransition::fade:
            layer.setOpacityRamp(entering ? 0 : 1, entering ? 1 : 0, ramp);
            break;
        case PiPTransition::scale:
            between(p.scaled);
            break;
        case PiPTransition::slideIn:
            between(p.slid);
            break;
    }
}

void applyEntrance(LayerInstruction& layer, PiPTransition transition, const OverlayPlacements& p,
                   const MediaTime& start) {
    layer.setTransform(p.inPlace, start);
    applyRamp(layer, transition, p, true, {start, exportTime(pipTransitionDuration(transition))});
}

// The exit ramp ends with the segment. It needs the segment to end later than the exit is long,
// and it never starts before the segment (a shorter segment shows only the exit).
void applyExit(LayerInstruction& layer, PiPTransition transition, const OverlayPlacements& p,
               const MediaTimeRange& segment) {
    const MediaTime length = exportTime(pipTransitionDuration(transition));
    const MediaTime end = segment.end();
    if (transition == PiPTransition::cut || !(length < end))
        return;
    applyRamp(layer, transition, p, false, MediaTimeRange::fromStartEnd(maxTime(end - length, segment.start), end));
}

}  // namespace

double pipTransitionDuration(PiPTransition transition) {
    switch (transition) {
        case PiPTransition::cut:
            return 0;
        case PiPTransition::fade:
            return 0.3;
        case PiPTransition::scale:
            return 0.25;
        case PiPTransition::slideIn:
            return 0.3;
    }
    return 0;
}

model::Rect pipOverlayRect(const model::PiPConfig& config, model::Size render) {
    model::Rect rect = preview::pipOverlayRect(config, render);
    if (!std::isfinite(rect.origin.x))
        rect.origin.x = render.width - rect.size.width;
    if (!std::isfinite(rect.origin.y))
        rect.origin.y = render.height - rect.size.height;
    return rect;
}

AffineTransform pipOverlayTransform(const CompositionTrack& screen, const model::Rect& overlay) {
    return renderFillTransform(screen, overlay.size).then(translation(overlay.minX(), overlay.minY()));
}

std::vector<composition::VideoInstruction> buildPiPSegmentSpans(const model::TimelineProject& project,
                                                                const CompositionTrack& camera,
                                                                const CompositionTrack& screen,
                                                                const MediaTime& duration, model::Size render) {
    std::vector<model::PiPSegment> segments = project.pipSegments;
    // A start that is not a number sorts as 0, as it is placed.
    const auto startKey = [](const model::PiPSegment& s) { return std::isnan(s.startTime) ? 0.0 : s.startTime; };
    std::stable_sort(
        segments.begin(), segments.end(),
        [&startKey](const model::PiPSegment& a, const model::PiPSegment& b) { return startKey(a) < startKey(b); });
    std::vector<composition::VideoInstruction> spans;
    MediaTime cursor = MediaTime::zero();
    for (const model::PiPSegment& segment : segments) {
        const MediaTime start = maxTime(exportTime(segment.startTime), cursor);
        const MediaTime end = minTime(exportTime(segment.endTime), duration);
        if (!(start < end))
            continue;
        // The segment's main source fills the frame; the other one is the overlay.
        const bool cameraMain = segment.mainTrack == model::TrackType::primary;
        const CompositionTrack& main = cameraMain ? camera : screen;
        const CompositionTrack& inset = cameraMain ? screen : camera;
        const model::Rect rect = pipOverlayRect(segment.config, render);
        const OverlayPlacements placements = overlayPlacements(inset, rect, render.width);
        LayerInstruction overlay(inset.id);
        overlay.setFrame(preview::pipOverlayFrame(segment.config, rect, placements.inPlace));
        applyEntrance(overlay, segment.transitionIn, placements, start);
        applyExit(overlay, segment.transitionOut, placements, MediaTimeRange::fromStartEnd(start, end));
        composition::VideoInstruction instruction = spanInstruction(start, end);
        instruction.layers = {std::move(overlay),
                              preview::placedLayer(main.id, renderFillTransform(main, render), start)};
        spans.push_back(std::move(instruction));
        cursor = end;
    }
    return spans;
}

std::vector<composition::VideoInstruction> buildPiPSegmentInstructions(const model::TimelineProject& project,
                                                                       const CompositionTrack& camera,
                                                                       const CompositionTrack& screen,
                                                                       const MediaTime& duration, model::Size render) {
    const auto cameraAlone = [&](const MediaTime& start, const MediaTime& end) {
        return singleTrackInstruction(camera, MediaTimeRange::fromStartEnd(start, end), render);
    };
    InstructionTiling tiling(duration, cameraAlone);
    for (composition::VideoInstruction& span : buildPiPSegmentSpans(project, camera, screen, duration, render)) {
        const MediaTime start = span.timeRange.start, end = span.timeRange.end();
        tiling.append(start, end, std::move(span));
    }
    tiling.fillToEnd();
    std::vector<composition::VideoInstruction> instructions = tiling.take();
    if (instructions.empty())
        instructions.push_back(cameraAlone(MediaTime::zero(), tiling.duration()));
    return instructions;
}

}  // namespace glimra::exporter
