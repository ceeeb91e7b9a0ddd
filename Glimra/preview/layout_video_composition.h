#pragma once

// The preview composition of every layout that the multi-segment compositor does not play: works
// out the layout in force at the playhead, hands the composition to the fill, crop-to-vertical,
// fullscreen two-track, side-by-side or stacked builder, hands a project with picture-in-picture
// segments (and two tracks) to the segments over the layout's own multi-segment composition. A
// single-source layout on a background is drawn by the compositor, the first track inset on the
// background with its corners and shadow and the look and effects with it, as the export draws it;
// without a background it gets the per-frame film look and effect handler when either is set.
// Camera clips joined by transitions come first (see showsClipTransitions).
//
// Thread: main (see preview_video_build.h).

#include "Glimra/preview/preview_video_build.h"

namespace glimra::preview {

PreviewVideoBuild buildLayoutVideoComposition(const PreviewBuildInput& input);

// Whether the composition holds the camera clips alternating for their transitions
// (clipTransitionTracks). Then the preview shows those clips alone with their ramps, on the canvas
// and with the film look and effects of a single source, as the export draws them, whatever else
// the project holds.
bool showsClipTransitions(const composition::Composition& composition, const model::TimelineProject& project);

}  // namespace glimra::preview
