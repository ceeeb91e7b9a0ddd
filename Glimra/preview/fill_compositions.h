#pragma once

// The preview compositions that show one source over the whole frame: the first video track
// filling a frame of its own size, the first track cropped into a portrait frame, and a
// fullscreen layout state of two tracks (one fills the frame, the other hidden or drawn as a
// quarter-size inset at the bottom right). Each has one instruction over the whole project.
//
// Thread: main (see preview_video_build.h).

#include "Glimra/model/video_layout.h"
#include "Glimra/preview/preview_video_build.h"

namespace glimra::preview {

// The first video track fills a frame of its oriented size (1920 x 1080 when that size has a side
// not above 0) and the overlay's panels are cleared. Without video tracks: only a 1920 x 1080
// render size, the panels kept.
PreviewVideoBuild buildSimpleVideoComposition(const PreviewBuildInput& input);

// The first video track fills a portrait frame (its short side across), cropped at the left, the
// centre or the right by the project's crop alignment. A track with a side of 0 shows as given in a
// 1080 x 1920 frame; without video tracks only that render size is set. Panels are kept.
PreviewVideoBuild buildCropToVerticalComposition(const PreviewBuildInput& input);

// The state's stack order picks the track that fills the frame (cameraOnTop: track 0); with
// showPiP the other covers a quarter-size inset 16 pixels from the right and bottom edges, else it
// is hidden. Fewer than two video tracks: the fill composition. Panels are cleared.
PreviewVideoBuild buildFullscreenTwoTrackComposition(const PreviewBuildInput& input,
                                                     model::VideoLayout::StackOrder order, bool showPiP);

// The inset a fullscreen state with showPiP gives the second source in a frame of `render`.
model::Rect fullscreenInsetRect(model::Size render);

// The sideways offset of a picture `free` pixels wider than its frame (free is 0 or negative) under
// the crop alignment: 0 shows its left edge, free * 0.5 its middle, free its right edge.
double cropOffset(model::VideoLayout::CropAlignment alignment, double free);

// One layer instruction with a transform and, when given, an opacity set at `at`.
composition::LayerInstruction placedLayer(composition::TrackId track, const media::AffineTransform& transform,
                                          const MediaTime& at, std::optional<float> opacity = std::nullopt);

}  // namespace glimra::preview
