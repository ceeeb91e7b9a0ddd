#pragma once

#include <optional>
#include <vector>

#include "Glimra/model/effect_segment.h"
#include "Glimra/render/cinematic_filter.h"
#include "Glimra/render/multi_track_instruction.h"
#include "Glimra/smart_canvas/core/canvas_spans.h"
#include "platform/graphics/frame.h"
#include "platform/media/media_types.h"

// The compositor instructions of one canvas export: one for the whole export when one arrangement
// holds throughout, or one per span when layouts change over time or the side-by-side camera share
// follows keyframes.
//
// Thread: any (pure functions; the frame is shared read-only).
namespace glimra::smart_canvas {

// A composition track that shows a source, and how the source's frames are turned upright.
struct CanvasLayerSource {
    CanvasSourceTrack track;
    media::AffineTransform transform;
};

// What every instruction of an export carries besides its layers.
struct CanvasPictureSettings {
    model::VideoBackground background;
    graphics::Frame frostedBackgroundImage;  // null without one
    std::optional<render::CinematicFilter> cinematicFilter;
    double filterIntensity = 1;
    std::vector<model::EffectSegment> effectSegments;  // all of them, in every instruction
};

// One instruction per span of `canvasSpans`: the camera layer then the screen layer (the camera alone
// takes the film look), each filling its rectangle, moving to the span's end panels when it has
// them. A span lists as required only the tracks that cover it whole. Empty for a duration that is
// not positive.
std::vector<render::GlimraMultiTrackInstruction> buildMultiSegmentCanvasInstructions(
    const CanvasArrangementSettings& settings, const CanvasStage& stage, const CanvasLayerSource& screen,
    const CanvasLayerSource& camera, const CanvasPictureSettings& picture, double duration);

// The single instruction of an export whose arrangement never changes, from zero for `duration`:
// the screen layer, then the camera layer when `camera` is given (a composition track with a camera
// source), each where the layout places it and left out when that is nowhere. The screen takes the
// film look only when the composition has no camera track at all (`compositionHasCamera` false).
struct SingleCanvasLayout {
    CanvasLayout layout;
    CanvasBackground background;
    double cornerRadius = 0;  // of both layers, unless the background's inset gives its own
    bool shadowEnabled = false;
};
render::GlimraMultiTrackInstruction singleCanvasInstruction(
    const SingleCanvasLayout& single, model::Size canvas, model::Size screenSize, const CanvasLayerSource& screen,
    model::Size cameraSize, const std::optional<CanvasLayerSource>& camera, bool compositionHasCamera,
    const CanvasPictureSettings& picture, const MediaTime& duration);

}  // namespace glimra::smart_canvas
