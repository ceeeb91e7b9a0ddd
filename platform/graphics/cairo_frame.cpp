/*
 * Makes the frame writable, then hands its pixels, size and stride to a Cairo image surface held
 * by an owning pointer.
 */
#include "platform/graphics/cairo_frame.h"

namespace glimra::graphics {

CairoSurfacePtr makeCairoSurface(Frame& frame) {
    if (!frame)
        return nullptr;
    frame.makeWritable();
    cairo_surface_t* surface = cairo_image_surface_create_for_data(frame.pixels(), CAIRO_FORMAT_ARGB32, frame.width(),
                                                                   frame.height(), frame.stride());
    // Cairo reports failure through the surface's status, not a null pointer.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return CairoSurfacePtr(surface);
}

}  // namespace glimra::graphics
