#pragma once

#include "Glimra/model/geometry.h"
#include "Glimra/model/video_background.h"
#include "Glimra/smart_canvas/core/canvas_layout.h"

// Where a canvas layout puts the screen and the camera on a canvas when one arrangement holds for
// the whole recording, and the project background that paints a canvas background.
//
// Thread: any (pure functions).
namespace glimra::smart_canvas {

// The rectangle, in canvas pixels with the origin at the top-left, that holds the screen source
// (`isScreen`) or the camera source. `source` is the picture's size after its orientation; the zero
// rectangle means the source is not shown, as it does for a source with an empty side and for a
// layout or background holding a value that is not a number.
model::Rect placementRect(bool isScreen, model::Size source, model::Size canvas, const CanvasLayout& layout,
                          const CanvasBackground& background);

// The project background the compositor paints for a canvas background.
model::VideoBackground videoBackground(const CanvasBackground& background);

}  // namespace glimra::smart_canvas
