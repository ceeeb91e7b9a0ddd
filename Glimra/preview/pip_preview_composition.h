#pragma once

// The preview composition of the picture-in-picture segments: outside the segments the first video
// track fills the frame; inside each, the segment's main source fills it and the other source
// covers the segment's overlay rect on top, clipped to it with the look's rounded corners and lined
// with its border, fading in over 0.3 s and, when the segment is longer than 0.9 s, out over its
// last 0.3 s. Segments play in start order, each cut to begin no earlier than where the one before
// ended and to end with the project; what is left empty is skipped, so overlapping segments preview
// as they export.
//
// Thread: main (see preview_video_build.h).

#include <optional>

#include "Glimra/model/pip.h"
#include "Glimra/preview/preview_video_build.h"
#include "Glimra/render/video_compositor.h"

namespace glimra::preview {

// The overlay's rect on a canvas: the look's rect on a canvas of the same shape 1920 wide, scaled
// to this one, so that its margins are the same share of the preview's canvas, of an export of any
// size and of the outline the editor draws over the preview.
model::Rect pipOverlayRect(const model::PiPConfig& config, model::Size canvas);

// The overlay's rounded frame and border as the look sets them (corner radius, border width and
// colour, in render pixels), for an overlay at `overlay` placed by `placed`. Preview and export
// both frame their overlays with it.
std::optional<composition::LayerFrame> pipOverlayFrame(const model::PiPConfig& config, const model::Rect& overlay,
                                                       const media::AffineTransform& placed);

// The spans of a mixed composition (render::makeMixedVideoComposition) that shows the picture-in-
// picture instructions over their ranges and the layout's compositor instructions, which tile the
// timeline, everywhere else: the joins of both are cut points, and neighbouring stretches drawn
// alike stay one span. The preview and the export both mix their segments in with it.
std::vector<render::MixedSpan> pipOverLayoutSpans(const std::vector<render::GlimraMultiTrackInstruction>& layout,
                                                  const std::vector<composition::VideoInstruction>& pip);

// Fewer than two video tracks: only a 1920 x 1080 render size. The panels are kept.
PreviewVideoBuild buildPiPPreviewComposition(const PreviewBuildInput& input);

// A project with layout transitions: the multi-segment layout composition outside the segments,
// with each segment's overlay instruction (placed on the same canvas) over its span, in one mixed
// composition; the film look and effects reach the segments' frames through the input's filter
// handler. Fewer than two video tracks: the composition above.
PreviewVideoBuild buildPiPOverLayoutSegments(const PreviewBuildInput& input);

}  // namespace glimra::preview
