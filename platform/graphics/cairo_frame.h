#pragma once

#include <cairo.h>

#include "platform/graphics/frame.h"
#include "platform/graphics/pixel_types.h"

namespace glimra::graphics {

// A Cairo image surface drawing straight into a frame's pixels (no copy). The frame must stay
// alive and must not be resized while the surface exists; call cairo_surface_flush before reading
// the pixels back. Returns null for a null frame.
struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
CairoSurfacePtr makeCairoSurface(Frame& frame);

// Adds a rectangle with rounded corners to the context's path as a closed sub-path, the way
// fillRoundedRect draws it: the radius is held to 0 ... half the shorter side (0 gives a plain
// rectangle); values that are not finite count as 0.
void addRoundedRectPath(cairo_t* cr, const RectF& rect, double radius);

}  // namespace glimra::graphics
