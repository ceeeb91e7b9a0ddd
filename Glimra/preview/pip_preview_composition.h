#pragma once

// The preview composition of the picture-in-picture segments: outside the segments the first video
// track fills the frame; inside each, the segment's main source fills it and the other source
// covers the segment's overlay rect on top, clipped to it with the look's rounded corners and lined
// with its border, entering and leaving by the segment's own transitions. Segments play in start
// order, each cut to begin no earlier than where the one before ended and to end with the project;
// what is left empty is skipped. The export plays the same spans.
//
// Thread: main (see preview_video_build.h).

#include <optional>

#include "Glimra/model/pip.h"
#include "Glimra/preview/preview_video_build.h"
#include "Glimra/render/video_compositor.h"

namespace glimra::preview {

// The factor from the look's lengths (its margins, corner radius and border width, pixels of a
// canvas 1920 wide) to a canvas of the same shape: its width over 1920; 1 for a canvas with a side
// not above 0.
double pipLookScale(model::Size canvas);

// The overlay's rect on a canvas: the look's rect on a canvas of the same shape 1920 wide, scaled
// to this one, so that its margins are the same share of the preview's canvas, of an export of any
// size and of the outline the editor draws over the preview. An origin that is not a number is put
// at the far edge.
model::Rect pipOverlayRect(const model::PiPConfig& config, model::Size canvas);

// The overlay's rounded frame and border as the look sets them (corner radius, border width and
// colour, scaled to the canvas as the rect is), for an overlay at `overlay` placed by `placed`.
// Preview and export both frame their overlays with it.
std::optional<composition::LayerFrame> pipOverlayFrame(const model::PiPConfig& config, const model::Rect& overlay,
                                                       const media::AffineTransform& placed, model::Size canvas);

// The length of a segment's entrance or exit, seconds: fade 0.3, scale 0.25, slide in 0.3, cut 0.
double pipTransitionDuration(model::PiPTransition transition);

// The segments' own instructions on a canvas, in start order (a start that is not a number counts
// as 0): each cut to the time the ones before left free and to `end` (empty ones left out), the
// segment's main source filling the frame (the camera for a primary main track, else the screen)
// and the other covering the overlay rect on top, entering and leaving by the segment's
// transitions: a fade, a scale from a hundredth towards the frame's origin, a slide from the right
// by the canvas width; cut has none. The exit ends with the segment. On a segment shorter than its
// entrance and exit together, both are shortened alike so that the overlay comes in whole and
// then goes out, without a jump, the same wherever the segment lies. The preview and the export
// both play them.
std::vector<composition::VideoInstruction> pipSegmentSpans(const model::TimelineProject& project,
                                                           const composition::CompositionTrack& camera,
                                                           const composition::CompositionTrack& screen,
                                                           const MediaTime& end, model::Size canvas);

// What the frames of the picture-in-picture spans (drawn by layers) go through to look like the
// compositor's frames around them: the film look and the look segments, then, on a background, the
// frame inset on it with its corners and shadow, then the whole-frame effects over all of it.
// `frosted` is the frosted-glass still (null: none); `makeFilter` makes the look and effect stages.
// Empty when there is nothing to do.
composition::FrameFilterHandler pipSpanFinish(const model::TimelineProject& project, model::Size canvas,
                                              graphics::Frame frosted, render::FilterRenderQuality quality,
                                              const FilterHandlerFactory& makeFilter);

// The spans of a mixed composition (render::makeMixedVideoComposition) that shows the picture-in-
// picture instructions over their ranges and the layout's compositor instructions, which tile the
// timeline, everywhere else: the joins of both are cut points, and neighbouring stretches drawn
// alike stay one span. The preview and the export both mix their segments in with it.
std::vector<render::MixedSpan> pipOverLayoutSpans(const std::vector<render::GlimraMultiTrackInstruction>& layout,
                                                  const std::vector<composition::VideoInstruction>& pip);

// Fewer than two video tracks: only a 1920 x 1080 render size. The panels are kept.
PreviewVideoBuild buildPiPPreviewComposition(const PreviewBuildInput& input);

// The multi-segment layout composition outside the segments, with each segment's overlay
// instruction (placed on the same canvas) over its span, in one mixed composition that draws the
// whole canvas; the segments' frames are finished by pipSpanFinish with the input's filter handler
// (without one they take the background alone). Fewer than two video tracks: the composition above.
PreviewVideoBuild buildPiPOverLayoutSegments(const PreviewBuildInput& input);

}  // namespace glimra::preview
