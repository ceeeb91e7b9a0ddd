#pragma once

// Positions of the frame effects, the background painter and the panel shadow are worked out with
// the origin at the bottom-left corner and y growing upwards; frames are stored top row first.
// These turn the one into the other, and are the only place that does.
//
// Thread: any (pure functions).

#include "platform/graphics/pixel_types.h"

namespace glimra::render {

// A point measured from the bottom edge of a frame `height` pixels high, measured from the top.
inline graphics::PointF fromBottomUp(graphics::PointF point, double height) {
    return {point.x, height - point.y};
}

// A rectangle whose origin is its bottom-left corner, measured from the bottom edge, as a
// rectangle whose origin is its top-left corner, measured from the top.
inline graphics::RectF fromBottomUp(graphics::RectF rect, double height) {
    return {rect.x, height - rect.y - rect.height, rect.width, rect.height};
}

// A movement (x right, y up) as a movement in frame rows (y down).
inline graphics::PointF offsetFromBottomUp(graphics::PointF offset) {
    return {offset.x, -offset.y};
}

}  // namespace glimra::render
