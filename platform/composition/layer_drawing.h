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

// A rounded rectangle in destination pixels that a layer is drawn inside.
struct LayerClip {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double cornerRadius = 0;  // held to 0 ... half the shorter side; not a number counts as 0
};

// As above, drawn only inside the clip, whose edge is antialiased by each pixel's coverage. When the
// transform keeps the picture upright or turns it by quarter turns (scales, flips, translations),
// the picture's own border is drawn as a filled rectangle would be: samples hold the source's edge
// pixels and the border pixels take their covered share, so a picture filling the clip shows no
// faded rim. Other transforms keep the transparent-edge sampling. A clip that is empty or not
// finite draws nothing.
void drawLayer(graphics::Frame& destination, const graphics::Frame& source,
               const media::AffineTransform& sourceToDestination, float opacity, const LayerClip& clip);

}  // namespace glimra::composition
