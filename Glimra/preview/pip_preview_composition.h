#pragma once

// The preview composition of the picture-in-picture segments: outside the segments the first video
// track fills the frame; inside each, the segment's main source fills it and the other source
// covers the segment's overlay rect on top, fading in over 0.3 s and, when the segment is longer
// than 0.9 s, out over its last 0.3 s. Segments play in start order, each cut to begin no earlier
// than where the one before ended and to end with the project; what is left empty is skipped, so
// overlapping segments preview as they export.
//
// Thread: main (see preview_video_build.h).

#include "Glimra/preview/preview_video_build.h"

namespace glimra::preview {

// Fewer than two video tracks: only a 1920 x 1080 render size. The panels are kept.
PreviewVideoBuild buildPiPPreviewComposition(const PreviewBuildInput& input);

}  // namespace glimra::preview
