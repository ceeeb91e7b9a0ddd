#pragma once

// The preview compositions that show one source over the whole frame: the first video track
// filling the canvas, the first track filling it with the crop alignment deciding which part shows,
// and a fullscreen layout state of two tracks (one fills the canvas, the other hidden or drawn as a
// quarter-size inset at the bottom right). The frame is always the project's canvas (see
// previewCanvas), never a track's own size, so that a camera of another shape is cut as the
// export cuts it. Each has one instruction over the whole project.
//
// Thread: main (see preview_video_build.h).

#include "Glimra/model/video_layout.h"
#include "Glimra/preview/preview_video_build.h"

namespace glimra::preview {

// The first video track covers the canvas, centred, and the overlay's panels are cleared. Without
// video tracks: only the canvas as render size, the panels kept.
PreviewVideoBuild buildSimpleVideoComposition(const PreviewBuildInput& input);

// The first video track covers the canvas, moved sideways by the project's crop alignment. A track
// with a side of 0 shows as stored; without video tracks only the render size is set. Panels are
// kept.
PreviewVideoBuild buildCropToVerticalComposition(const PreviewBuildInput& input);

// The state's stack order picks the track that fills the frame (cameraOnTop: track 0); with
// showPiP the other covers a quarter-size inset 16 pixels from the right and bottom edges, else it
// is hidden. The canvas is the frame. Fewer than two video tracks: the fill composition. Panels are
// cleared.
PreviewVideoBuild buildFullscreenTwoTrackComposition(const PreviewBuildInput& input,
                                                     model::VideoLayout::StackOrder order, bool showPiP);

// The inset a fullscreen state with showPiP gives the second source in a frame of `render`.
model::Rect fullscreenInsetRect(model::Size render);

// The oriented picture covering the whole canvas: its left edge, its middle or its right edge shows
// by the alignment, and it is centred vertically. `preferred` unchanged for an oriented size with a
// side not above 0. The preview and the export place a lone camera on a frame of another shape with
// it.
media::AffineTransform alignedFillTransform(const media::AffineTransform& preferred, model::Size oriented,
                                            model::Size canvas, model::VideoLayout::CropAlignment alignment);

// The sideways offset of a picture `free` pixels wider than its frame (free is 0 or negative) under
// the crop alignment: 0 shows its left edge, free * 0.5 its middle, free its right edge.
double cropOffset(model::VideoLayout::CropAlignment alignment, double free);

// One layer instruction with a transform and, when given, an opacity set at `at`.
composition::LayerInstruction placedLayer(composition::TrackId track, const media::AffineTransform& transform,
                                          const MediaTime& at, std::optional<float> opacity = std::nullopt);

}  // namespace glimra::preview
