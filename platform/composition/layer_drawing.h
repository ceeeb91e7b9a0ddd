#pragma once

#include "platform/graphics/frame.h"
#include "platform/media/media_types.h"

namespace glimra::composition {

// Draws a premultiplied BGRA source onto the destination through a transform (source pixel
// coordinates to destination pixel coordinates), sampled bilinearly, scaled by opacity and
// composited source-over. Works on 8-bit encoded values, not linear light: this is the per-frame
// path of playback and export, where speed matters more than the last bit of resampling accuracy.
// Edges are antialiased by sampling transparent pixels outside the source. A transform that
// cannot be inverted draws nothing. Rows are spread over the shared worker threads.
void drawLayer(graphics::Frame& destination, const graphics::Frame& source,
               const media::AffineTransform& sourceToDestination, float opacity);

}  // namespace glimra::composition
