#include "platform/graphics/aspect_fill.h"

#include <algorithm>

#include <cairo.h>

#include "platform/graphics/cairo_frame.h"

namespace glimra::graphics {

Frame aspectFill(const Frame& source, int width, int height) {
    if (!source || width <= 0 || height <= 0)
        return {};
    Frame target = Frame::allocate(width, height);
    if (!target)
        return {};
    // Cairo only reads the source surface, so it may wrap the shared pixels without a copy.
    CairoSurfacePtr sourceSurface(cairo_image_surface_create_for_data(
        const_cast<uint8_t*>(source.pixels()), CAIRO_FORMAT_ARGB32, source.width(), source.height(), source.stride()));
    CairoSurfacePtr targetSurface = makeCairoSurface(target);
    if (cairo_surface_status(sourceSurface.get()) != CAIRO_STATUS_SUCCESS || !targetSurface)
        return {};

    const double scale =
        std::max(static_cast<double>(width) / source.width(), static_cast<double>(height) / source.height());
    cairo_t* cr = cairo_create(targetSurface.get());
    cairo_translate(cr, (width - source.width() * scale) / 2, (height - source.height() * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, sourceSurface.get(), 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    // The edges that meet the target's edges are not blended with the transparent outside.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(targetSurface.get());
    if (!ok)
        return {};
    return target;
}

}  // namespace glimra::graphics
