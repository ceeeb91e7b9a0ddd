#pragma once

// The preview composition of every layout that the multi-segment compositor does not play: works
// out the layout in force at the playhead, hands the composition to the fill, crop-to-vertical,
// fullscreen two-track, side-by-side or stacked builder, lets the picture-in-picture composition
// take the result's place while picture-in-picture segments are shown (the builder's panel change
// stays), and gives single-source layouts the per-frame film look and effect handler when either is
// set. The handler is added to the result as it is, so an inset or picture-in-picture overlay keeps
// showing under a film look.
//
// Thread: main (see preview_video_build.h).

#include "Glimra/preview/preview_video_build.h"

namespace glimra::preview {

PreviewVideoBuild buildLayoutVideoComposition(const PreviewBuildInput& input);

}  // namespace glimra::preview
