#pragma once

// The two-panel preview compositions: stacked (a portrait canvas with the screen and the camera one
// above the other) and side by side (a landscape canvas with the two next to each other). Track 0 is
// the camera, track 1 the screen. With a film look or active effect segments the compositor plays
// one multi-track instruction (rounded corners, shadow, look and effects); otherwise plain layer
// instructions fit each picture into its panel. Both publish their panels for the preview overlay,
// the screen drawn as a device when it is phone-shaped.
//
// Thread: main (see preview_video_build.h).

#include "Glimra/preview/preview_video_build.h"

namespace glimra::preview {

// Fewer than two video tracks: the fill composition.
PreviewVideoBuild buildVerticalComposition(const PreviewBuildInput& input);
PreviewVideoBuild buildSideBySideComposition(const PreviewBuildInput& input);

}  // namespace glimra::preview
