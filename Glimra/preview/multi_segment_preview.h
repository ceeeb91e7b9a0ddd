#pragma once

// The preview composition of a project whose layout changes over time: the timeline is cut into
// segments in each of which one layout is in force, one layout transition runs, or the side-by-side
// share moves between two keyframes (and further at the ends of the two source tracks), and each
// segment becomes one compositor instruction placing the camera and the screen panels; a segment
// with a transition or a moving share also carries the layers it morphs into. The instructions tile
// the composition and the last ends exactly at its duration. The build records the canvas and the
// two source sizes for the overlay and publishes the first segment's panels. One line per segment
// is always printed.
//
// Thread: main (see preview_video_build.h).

#include "Glimra/preview/preview_video_build.h"

namespace glimra::preview {

// True when the composition has two or more video tracks, picture in picture is not on with
// segments, and either layout transitions exist or the side-by-side arrangement has share
// automation with two or more keyframes.
bool needsMultiSegmentPreview(const composition::Composition& composition, const model::TimelineProject& project);

// The layout in force before the first layout transition: the transition start layout when
// `hasTransitions` and it is set, else the project's arrangement; without transitions a fullscreen
// arrangement shows the camera whatever its stack order says. The inset is never shown (picture-in-
// picture segments draw their own) and the stack ratio is held to 0.2 ... 0.8. The preview and the
// export both start their segments with it.
model::LayoutState multiSegmentStartLayout(const model::TimelineProject& project, bool hasTransitions);

// Fewer than two video tracks: the fill composition.
PreviewVideoBuild buildMultiSegmentPreview(const PreviewBuildInput& input);

}  // namespace glimra::preview
