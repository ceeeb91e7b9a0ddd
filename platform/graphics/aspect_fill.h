#pragma once

#include "platform/graphics/frame.h"

// Thread: any.
namespace glimra::graphics {

// A new width x height frame covered whole by the source: the source is scaled by the larger of
// width / its width and height / its height, centred, and what overflows is cut off equally on
// both sides. Drawn by Cairo with its good filter, which averages areas when shrinking. Null for a
// null source or a size that is not positive.
Frame aspectFill(const Frame& source, int width, int height);

}  // namespace glimra::graphics
