/*
 * Describes what the compositor draws over time, as instructions made of placed track layers.
 * There are two ways in: one splits the duration into spans with their own panels and transitions,
 * the other covers the whole duration with a single fixed layout. Both build layers through
 * trackLayer() and copy the look through applyPicture(), so filter and background settings are the
 * same in either.
 */
#include "Glimra/smart_canvas/core/canvas_instructions.h"

#include "Glimra/smart_canvas/core/canvas_placement.h"

namespace glimra::smart_canvas {
namespace {

using render::GlimraMultiTrackInstruction;
using TrackLayer = GlimraMultiTrackInstruction::TrackLayer;

TrackLayer trackLayer(const CanvasLayerSource& source, const model::Rect& rect, double cornerRadius,
                      bool isFilterTarget) {
    TrackLayer layer;
    layer.trackID = source.track.trackID;
    layer.targetRect = rect;
    layer.trackTransform = source.transform;
    layer.isFilterTarget = isFilterTarget;
    layer.cornerRadius = cornerRadius;
    layer.opacity = 1.0;
    layer.useAspectFit = false;
    return layer;
}

std::vector<TrackLayer> panelLayers(const CanvasPanels& panels, const CanvasLayerSource& screen,
                                    const CanvasLayerSource& camera) {
    // The camera comes first and is the filter target. Start and transition panels both use this
    // order, so entry 0 is the camera in either list.
    return {trackLayer(camera, panels.camera.rect, panels.camera.cornerRadius, true),
            trackLayer(screen, panels.screen.rect, panels.screen.cornerRadius, false)};
}

void applyPicture(GlimraMultiTrackInstruction& instruction, const CanvasPictureSettings& picture) {
    instruction.background = picture.background;
    instruction.frostedBackgroundImage = picture.frostedBackgroundImage;
    instruction.cinematicFilter = picture.cinematicFilter;
    instruction.filterIntensity = picture.filterIntensity;
    // The canvas export renders with the lighter film-look stages, as the preview does.
    instruction.renderQuality = render::FilterRenderQuality::realtimePreview;
    // The whole segment list goes into each instruction; it is not cut to the instruction's time
    // range.
    instruction.activeEffects = picture.effectSegments;
}

bool hasArea(const model::Rect& rect) {
    return rect.size.width > 0 && rect.size.height > 0;
}

}  // namespace

std::vector<GlimraMultiTrackInstruction> buildMultiSegmentCanvasInstructions(
    const CanvasArrangementSettings& settings, const CanvasStage& stage, const CanvasLayerSource& screen,
    const CanvasLayerSource& camera, const CanvasPictureSettings& picture, double duration) {
    std::vector<GlimraMultiTrackInstruction> instructions;
    for (CanvasSpan& span : canvasSpans(settings, stage, duration)) {
        GlimraMultiTrackInstruction instruction(span.timeRange, panelLayers(span.panels, screen, camera), stage.render);
        applyPicture(instruction, picture);
        instruction.panelShadow = span.panelShadow;
        if (span.toPanels) {
            instruction.transitionToLayers = panelLayers(*span.toPanels, screen, camera);
            // The transition layers are set after construction, so the required tracks are
            // refreshed here, before the narrowing below works on that list.
            instruction.updateRequiredSourceTrackIDs();
            instruction.transitionToPanelShadow = span.toPanelShadow;
        }
        // An absent list stays absent; a present one is replaced by what tracksCoveringSpan()
        // returns for this span's own time range.
        if (instruction.requiredSourceTrackIDs) {
            instruction.requiredSourceTrackIDs = tracksCoveringSpan(*instruction.requiredSourceTrackIDs,
                                                                    instruction.timeRange, screen.track, camera.track);
        }
        instructions.push_back(std::move(instruction));
    }
    return instructions;
}

GlimraMultiTrackInstruction singleCanvasInstruction(const SingleCanvasLayout& single, model::Size canvas,
                                                    model::Size screenSize, const CanvasLayerSource& screen,
                                                    model::Size cameraSize,
                                                    const std::optional<CanvasLayerSource>& camera,
                                                    bool compositionHasCamera, const CanvasPictureSettings& picture,
                                                    const MediaTime& duration) {
    // The background's corner radius wins only with an inset on a visible background. With an
    // inset of 5, a background radius of 24 and a layout radius of 12, the corner is 24; with no
    // inset, or a transparent style, it is 12.
    const bool insetCorner =
        single.background.insetPercent > 0 && single.background.style != CanvasBackground::Style::transparent;
    const double corner = insetCorner ? single.background.cornerRadius : single.cornerRadius;
    std::vector<TrackLayer> layers;
    const model::Rect screenRect = placementRect(true, screenSize, canvas, single.layout, single.background);
    // A rectangle with a zero side, such as 320 by 0, adds no layer. The screen takes the filter
    // only when the composition has no camera; the flag decides this, not whether a camera layer
    // is added below.
    if (hasArea(screenRect))
        layers.push_back(trackLayer(screen, screenRect, corner, !compositionHasCamera));
    if (camera) {
        const model::Rect cameraRect = placementRect(false, cameraSize, canvas, single.layout, single.background);
        if (hasArea(cameraRect))
            layers.push_back(trackLayer(*camera, cameraRect, corner, true));
    }
    // Made even when both rectangles were empty, so the full duration is still covered, then with
    // no layers.
    GlimraMultiTrackInstruction instruction({MediaTime::zero(), duration}, std::move(layers), canvas);
    applyPicture(instruction, picture);
    instruction.panelShadow = single.shadowEnabled;
    return instruction;
}

}  // namespace glimra::smart_canvas
