/*
 * Builds layer instructions by working out one transform per track and setting it at the moment
 * the instruction begins. The two stacked builders hand their layers to a shared helper that spans
 * zero to the duration, while the single-track builder keeps the range its caller gives. The
 * transforms come from shared preview and export helpers, so the code here mainly decides which
 * track goes with which rectangle and in what order the layers are listed. Nothing is kept between
 * calls.
 */
#include "Glimra/export/arrangement_instructions.h"

#include <algorithm>

#include "Glimra/export/export_track_transforms.h"
#include "Glimra/export/instruction_tiling.h"
#include "Glimra/preview/fill_compositions.h"
#include "Glimra/preview/panel_rects.h"
#include "Glimra/preview/track_placement.h"

namespace glimra::exporter {

namespace {

using composition::CompositionTrack;
using model::Rect;
using model::Size;
using Order = model::VideoLayout::StackOrder;

std::vector<composition::VideoInstruction> wholeSpan(const MediaTime& duration,
                                                     std::vector<composition::LayerInstruction> layers) {
    composition::VideoInstruction instruction = spanInstruction(MediaTime::zero(), duration);
    instruction.layers = std::move(layers);
    return {std::move(instruction)};
}

}  // namespace

composition::VideoInstruction singleTrackInstruction(const CompositionTrack& track, const MediaTimeRange& range,
                                                     Size renderSize) {
    composition::VideoInstruction instruction;
    instruction.timeRange = range;
    instruction.layers.push_back(preview::placedLayer(track.id, renderFillTransform(track, renderSize), range.start));
    return instruction;
}

std::vector<composition::VideoInstruction> buildStackedSingleTrackInstructions(const model::TimelineProject& project,
                                                                               const CompositionTrack& camera,
                                                                               const MediaTime& duration,
                                                                               Size renderSize) {
    const media::AffineTransform transform = preview::alignedFillTransform(
        camera.preferredTransform, displaySize(camera), renderSize, project.layout.cropAlignment);
    return wholeSpan(duration, {preview::placedLayer(camera.id, transform, MediaTime::zero())});
}

std::vector<composition::VideoInstruction> buildStackedInstructions(const model::TimelineProject& project,
                                                                    const CompositionTrack& camera,
                                                                    const CompositionTrack& screen,
                                                                    const MediaTime& duration, Size renderSize) {
    // The panels lie where the preview and the compositor put them.
    const model::LayoutState state{model::VideoLayout::LayoutMode::vertical, project.layout.stackRatio,
                                   project.layout.stackOrder, false};
    // The state above fixes the mode to vertical instead of reading one from the project, so this
    // builder asks for stacked panels whenever it is called.
    const preview::PanelRects panels =
        preview::panelRects(state, renderSize, displaySize(camera), displaySize(screen), std::nullopt, project.layout);
    // Track and rectangle are picked by the same flag and must stay paired: with screenOnTop the
    // top is the screen with screenRect, otherwise the camera with cameraRect. As panelRects has
    // already been given the stack order, the flag changes only the order of the layers here, not
    // where a picture lies.
    const bool screenOnTop = project.layout.stackOrder == Order::screenOnTop;
    const CompositionTrack& top = screenOnTop ? screen : camera;
    const CompositionTrack& bottom = screenOnTop ? camera : screen;
    const Rect topPanel = screenOnTop ? panels.screenRect : panels.cameraRect;
    const Rect bottomPanel = screenOnTop ? panels.cameraRect : panels.screenRect;
    const MediaTime zero = MediaTime::zero();
    return wholeSpan(duration, {preview::placedLayer(bottom.id, aspectFitTransform(bottom, bottomPanel), zero),
                                preview::placedLayer(top.id, aspectFitTransform(top, topPanel), zero)});
}

}  // namespace glimra::exporter
