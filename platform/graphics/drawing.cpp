/*
 * Draws shapes and text into frames through Cairo and Pango. Each drawing call does its work in a
 * callback that drawInto() runs on a context made for that one call, so no drawing state carries
 * over. Shapes build their path and then set their source through setPaint(); text goes through
 * makeLayout(), which measureText() and drawText() share. Non-finite geometry is replaced by a
 * default or makes the call return early.
 */
#include "platform/graphics/drawing.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <pango/pangocairo.h>

#include "platform/graphics/cairo_frame.h"

namespace glimra::graphics {

namespace {

struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;

struct PatternDeleter {
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDeleter>;

struct GObjectDeleter {
    void operator()(void* object) const { g_object_unref(object); }
};

double finiteOr(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}

void addStops(cairo_pattern_t* pattern, const std::vector<ColorStop>& stops) {
    for (const ColorStop& s : stops) {
        // std::clamp would pass NaN through, so such a stop is dropped; infinities clamp to 0 or
        // 1.
        if (std::isnan(s.position))
            continue;
        cairo_pattern_add_color_stop_rgba(pattern, std::clamp(s.position, 0.0f, 1.0f), s.color.r, s.color.g, s.color.b,
                                          s.color.a);
    }
}

void setPaint(cairo_t* cr, const Paint& paint) {
    if (const auto* color = std::get_if<Color>(&paint)) {
        cairo_set_source_rgba(cr, color->r, color->g, color->b, color->a);
        return;
    }
    PatternPtr pattern;
    if (const auto* linear = std::get_if<LinearGradient>(&paint)) {
        pattern.reset(cairo_pattern_create_linear(finiteOr(linear->start.x, 0), finiteOr(linear->start.y, 0),
                                                  finiteOr(linear->end.x, 0), finiteOr(linear->end.y, 0)));
        addStops(pattern.get(), linear->stops);
    } else {
        const auto& radial = std::get<RadialGradient>(paint);
        const double cx = finiteOr(radial.center.x, 0), cy = finiteOr(radial.center.y, 0);
        pattern.reset(cairo_pattern_create_radial(cx, cy, 0, cx, cy, std::max(0.0, finiteOr(radial.radius, 0))));
        addStops(pattern.get(), radial.stops);
    }
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    // The context takes its own reference, so pattern may drop its reference on return.
    cairo_set_source(cr, pattern.get());
}

void roundedRectPath(cairo_t* cr, const RectF& r, double radius) {
    const double x = finiteOr(r.x, 0), y = finiteOr(r.y, 0);
    const double w = std::max(0.0, finiteOr(r.width, 0)), h = std::max(0.0, finiteOr(r.height, 0));
    // A 100 by 40 rectangle asked for radius 30 gets 20, which turns the short sides into half
    // circles. A larger radius would make the arcs overlap.
    radius = std::clamp(finiteOr(radius, 0), 0.0, std::min(w, h) / 2);
    if (radius <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Prevents a line from the current point to the first arc, as addRoundedRectPath() may be
    // given a context with a path in progress.
    cairo_new_sub_path(cr);
    // Corners run clockwise from the top right, since y points down. cairo_arc() joins each arc to
    // the previous one with a straight line, which gives three sides; closing the path gives the
    // top.
    cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Runs draw(cr) on a context targeting the frame and flushes the result into its pixels.
template <typename Draw>
void drawInto(Frame& frame, Draw&& draw) {
    CairoSurfacePtr surface = makeCairoSurface(frame);
    // With no surface the callback never runs, so drawText() then returns a zero size.
    if (!surface)
        return;
    CairoPtr cr(cairo_create(surface.get()));
    draw(cr.get());
    cr.reset();
    cairo_surface_flush(surface.get());
}

std::unique_ptr<PangoLayout, GObjectDeleter> makeLayout(cairo_t* cr, std::string_view utf8, const TextStyle& style) {
    std::unique_ptr<PangoLayout, GObjectDeleter> layout(pango_cairo_create_layout(cr));
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, style.fontFamily.c_str());
    const double size = std::clamp(finiteOr(style.sizePx, 32.0), 1.0, 4096.0);
    // PANGO_SCALE is 1024 units to the pixel: size 32 becomes 32768. The absolute form takes
    // pixels, not points, so screen resolution does not alter it.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font, style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);

    // pango_layout_set_text replaces invalid UTF-8 with placeholders, so any bytes are safe here.
    pango_layout_set_text(layout.get(), utf8.data(), static_cast<int>(std::min<size_t>(utf8.size(), INT32_MAX)));
    const double maxWidth = finiteOr(style.maxWidth, 0);
    if (maxWidth > 0) {
        // The cap keeps the product in int range: 1e6 * 1024 is about 1.02e9. Zero, negative or
        // non-finite widths leave wrapping off.
        pango_layout_set_width(layout.get(), static_cast<int>(std::min(maxWidth, 1e6) * PANGO_SCALE));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    }
    // Without a wrap width, lines are aligned against the widest line, so a single line looks the
    // same in all three settings.
    switch (style.alignment) {
        case TextAlignment::kLeft:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT);
            break;
        case TextAlignment::kCenter:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
            break;
        case TextAlignment::kRight:
            pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT);
            break;
    }
    return layout;
}

TextSize layoutSize(PangoLayout* layout) {
    int width = 0, height = 0;
    pango_layout_get_size(layout, &width, &height);
    // Dividing as double keeps fractions of a pixel: 15872 units are 15.5 pixels.
    return {static_cast<double>(width) / PANGO_SCALE, static_cast<double>(height) / PANGO_SCALE};
}

}  // namespace

void addRoundedRectPath(cairo_t* cr, const RectF& rect, double radius) {
    roundedRectPath(cr, rect, radius);
}

void fillRoundedRect(Frame& frame, const RectF& rect, double radius, const Paint& paint) {
    drawInto(frame, [&](cairo_t* cr) {
        roundedRectPath(cr, rect, radius);
        setPaint(cr, paint);
        cairo_fill(cr);
    });
}

void strokeRoundedRect(Frame& frame, const RectF& rect, double radius, double lineWidth, const Paint& paint) {
    if (!(lineWidth > 0) || !std::isfinite(lineWidth))
        return;
    drawInto(frame, [&](cairo_t* cr) {
        roundedRectPath(cr, rect, radius);
        setPaint(cr, paint);
        cairo_set_line_width(cr, lineWidth);
        cairo_stroke(cr);
    });
}

void fillEllipse(Frame& frame, const RectF& bounds, const Paint& paint) {
    const double w = finiteOr(bounds.width, 0), h = finiteOr(bounds.height, 0);
    // A zero scale below would make the matrix singular and put the context in an error state.
    if (w <= 0 || h <= 0)
        return;
    drawInto(frame, [&](cairo_t* cr) {
        cairo_save(cr);
        cairo_translate(cr, finiteOr(bounds.x, 0) + w / 2, finiteOr(bounds.y, 0) + h / 2);
        cairo_scale(cr, w / 2, h / 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        // The path keeps its shape because its points were transformed when added. Restoring
        // before setPaint() keeps gradient coordinates in frame pixels instead of the unit
        // circle's space.
        cairo_restore(cr);
        setPaint(cr, paint);
        cairo_fill(cr);
    });
}

TextSize measureText(std::string_view utf8, const TextStyle& style) {
    // A 1x1 surface is enough for layout: Pango measures with the context's font options.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    CairoPtr cr(cairo_create(surface));
    // cr holds its own reference, so the surface lives until cr is destroyed.
    cairo_surface_destroy(surface);
    auto layout = makeLayout(cr.get(), utf8, style);
    return layoutSize(layout.get());
}

TextSize drawText(Frame& frame, std::string_view utf8, const TextStyle& style, PointF origin) {
    TextSize size;
    drawInto(frame, [&](cairo_t* cr) {
        auto layout = makeLayout(cr, utf8, style);
        size = layoutSize(layout.get());
        cairo_move_to(cr, finiteOr(origin.x, 0), finiteOr(origin.y, 0));
        cairo_set_source_rgba(cr, style.color.r, style.color.g, style.color.b, style.color.a);
        pango_cairo_show_layout(cr, layout.get());
    });
    return size;
}

}  // namespace glimra::graphics
