#pragma once

#include <cairo.h>

#include "platform/graphics/frame.h"

namespace glimra::graphics {

// A Cairo image surface drawing straight into a frame's pixels (no copy). The frame must stay
// alive and must not be resized while the surface exists; call cairo_surface_flush before reading
// the pixels back. Returns null for a null frame.
struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
CairoSurfacePtr makeCairoSurface(Frame& frame);

}  // namespace glimra::graphics
