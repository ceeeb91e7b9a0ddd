#pragma once

// The small rectangle rules that the preview's panel overlay and the export's panel layouts share:
// a corner radius that fits its panel, a size fitted into a box, and a panel kept inside the canvas.
//
// Thread: any (pure functions).

#include "Glimra/model/geometry.h"

namespace glimra::render {

// 0 when the rect has a side that is not above 0 or the radius is not finite; otherwise the radius
// raised to 0 and lowered to half the rect's shorter side.
double clampedCornerRadius(double radius, const model::Rect& rect);

// The largest rect of the size's aspect ratio centred in `box`; the zero rect when a side of the
// size or of the box is not above 0 (or not a number).
model::Rect aspectFitRect(model::Size size, const model::Rect& box);

// The part of the rect inside `bounds`; the zero rect when the rect is not finite, when its
// standardised form or the part inside is 0.5 or less on a side, or when it lies outside.
model::Rect validIntersectionRect(const model::Rect& rect, const model::Rect& bounds);

}  // namespace glimra::render
