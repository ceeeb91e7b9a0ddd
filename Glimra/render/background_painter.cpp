/*
 * Paints one background over a whole canvas, choosing the drawing by its style. Colours and
 * gradients go through the cairo context, with gradient points worked out bottom-up and turned
 * over just before drawing; wallpaper and frosted pictures are written straight into the frame's
 * pixels. The context must therefore draw over that same frame. Where a style paints nothing, the
 * canvas keeps what it held, so a caller that wants transparency there clears it first.
 */
#include "Glimra/render/background_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <cairo.h>

#include "Glimra/render/bottom_up.h"
#include "Glimra/render/compositor_colors.h"
#include "Glimra/render/export_background_layers.h"
#include "Glimra/render/wallpaper_cache.h"
#include "platform/composition/layer_drawing.h"

namespace glimra::render {
namespace {

using Style = model::VideoBackground::BackgroundStyle;
using graphics::Color;
using graphics::PointF;

void setColor(cairo_t* cr, const Color& color) {
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
}

// Cairo's default operator blends, so a colour with alpha below 1 lets the earlier canvas show
// through.
void fillAll(cairo_t* cr, const Color& color, double width, double height) {
    setColor(cr, color);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
}

// Fills the canvas with a gradient through the colours, evenly spaced, extended past both ends.
void fillWithPattern(cairo_t* cr, cairo_pattern_t* pattern, const std::vector<Color>& colors, double width,
                     double height) {
    // The pattern belongs to this function, which destroys it on both ways out; callers can pass a
    // newly created one directly.
    if (cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(pattern);
        return;
    }
    // Three colours land at 0, 0.5 and 1. Counting at least two keeps the divisor at 1 or more, so
    // a single colour sits at 0 instead of dividing 0 by 0.
    const double last = static_cast<double>(std::max<size_t>(colors.size(), 2) - 1);
    for (size_t k = 0; k < colors.size(); ++k)
        cairo_pattern_add_color_stop_rgba(pattern, static_cast<double>(k) / last, colors[k].r, colors[k].g, colors[k].b,
                                          colors[k].a);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
    // The last colour used stays the fill colour.
    if (!colors.empty())
        setColor(cr, colors.back());
}

// A linear gradient between two points given bottom-up.
void fillLinear(cairo_t* cr, PointF start, PointF end, const std::vector<Color>& colors, double width, double height) {
    start = fromBottomUp(start, height);
    end = fromBottomUp(end, height);
    // An angle that is not a finite number ends up here as NaN coordinates, and the canvas is then
    // left as it was.
    if (!std::isfinite(start.x) || !std::isfinite(start.y) || !std::isfinite(end.x) || !std::isfinite(end.y))
        return;
    fillWithPattern(cr, cairo_pattern_create_linear(start.x, start.y, end.x, end.y), colors, width, height);
}

void drawGradient(cairo_t* cr, const model::VideoBackground& background, double w, double h) {
    // The line runs through the canvas centre, with x and y scaled separately. Angle 0 goes from
    // (0, h/2) to (w, h/2), left to right; 90 goes from (w/2, h) to (w/2, 0), which is downwards
    // because the points are bottom-up.
    const double a = background.gradientAngle * std::numbers::pi / 180.0;
    const PointF start{(0.5 - 0.5 * std::cos(a)) * w, (0.5 + 0.5 * std::sin(a)) * h};
    const PointF end{(0.5 + 0.5 * std::cos(a)) * w, (0.5 - 0.5 * std::sin(a)) * h};
    fillLinear(cr, start, end, {colorFromHex(background.primaryColor), colorFromHex(background.secondaryColor)}, w, h);
}

// Draws the picture into the rectangle (top-down), stretched to it.
void drawPicture(cairo_t* cr, graphics::Frame& frame, const graphics::Frame& picture, const graphics::RectF& rect) {
    cairo_surface_t* surface = cairo_get_target(cr);
    // drawLayer bypasses cairo and writes to the frame itself. The flush finishes cairo's pending
    // drawing first, and marking the surface dirty afterwards makes cairo drop anything it
    // remembers of the old pixels.
    cairo_surface_flush(surface);
    const media::AffineTransform place{rect.width / picture.width(),   0,      0,
                                       rect.height / picture.height(), rect.x, rect.y};
    const composition::LayerClip clip{rect.x, rect.y, rect.width, rect.height, 0};
    composition::drawLayer(frame, picture, place, 1.0f, clip);
    cairo_surface_mark_dirty(surface);
}

void drawWallpaper(cairo_t* cr, graphics::Frame& frame, const model::VideoBackground& background, int width,
                   int height) {
    const double w = width, h = height;
    const graphics::Frame picture = WallpaperCache::shared().picture(background.customImageRelativePath);
    // Without a picture the canvas gets the primary colour and a faint grid of white dots, 30
    // pixels apart.
    if (!picture) {
        fillAll(cr, colorFromHex(background.primaryColor), w, h);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.1);
        if (width < 31 || height < 31)
            return;
        for (int x = 30; x < width; x += 30) {
            for (int y = 30; y < height; y += 30) {
                // The grid is counted from the bottom edge: at height 100 the dots of a column lie
                // 70, 40 and 10 pixels from the top.
                const PointF centre = fromBottomUp(PointF{static_cast<double>(x), static_cast<double>(y)}, h);
                // Starts each dot as its own subpath; otherwise cairo would join it to the
                // previous dot with a line. One fill after the loops paints them all.
                cairo_new_sub_path(cr);
                cairo_arc(cr, centre.x, centre.y, 1.5, 0, 2 * std::numbers::pi);
            }
        }
        cairo_fill(cr);
        return;
    }
    const double iw = picture.width(), ih = picture.height();
    // The larger ratio makes the picture cover the canvas, centred, with the excess cut off. A
    // 1000 x 1000 picture on 1600 x 900 gets s = 1.6 and is drawn 1600 x 1600 from y = -350.
    const double s = std::max(w / std::max(iw, 1.0), h / std::max(ih, 1.0));
    drawPicture(cr, frame, picture, {(w - s * iw) / 2, (h - s * ih) / 2, s * iw, s * ih});
}

// The gradient colours at time t: each place blends from its colour towards the next one in the
// list, and the list moves on one place every P / n seconds.
std::vector<Color> animatedColors(const std::vector<std::string>& texts, double t, double period) {
    const size_t n = texts.size();
    // With 3 colours, a period of 6 and t = 3, q is 1.5: the first place is halfway from colour 1
    // to colour 2, counting from 0, and the last is halfway from 0 to 1.
    const double q = std::fmod(t, period) / period * static_cast<double>(n);
    const double whole = std::floor(q);
    const double f = q - whole;
    const auto i = static_cast<long long>(whole);
    // Wraps at both ends, since a negative time gives a negative place: with 3 colours, -1 becomes
    // 2.
    auto index = [n](long long k) { return static_cast<size_t>(((k % static_cast<long long>(n)) + n) % n); };
    std::vector<Color> colors;
    for (size_t k = 0; k < n; ++k) {
        const Color a = colorFromHex(texts[index(i + static_cast<long long>(k))]);
        const Color b = colorFromHex(texts[index(i + static_cast<long long>(k) + 1)]);
        const float ff = static_cast<float>(f);
        colors.push_back({a.r + ff * (b.r - a.r), a.g + ff * (b.g - a.g), a.b + ff * (b.b - a.b), 1.0f});
    }
    return colors;
}

void drawAnimatedGradient(cairo_t* cr, const model::VideoBackground& background, double w, double h, double t) {
    if (!std::isfinite(t) || background.animatedGradientColors.size() < 2)
        return;
    const double period = animatedGradientPeriod(background.animatedGradientSpeed);
    const std::vector<Color> colors = animatedColors(background.animatedGradientColors, t, period);
    // The movement takes two periods while the colours repeat after one, so the whole picture
    // repeats every two periods.
    const double u = std::fmod(t, 2 * period) / (2 * period);
    switch (background.animatedGradientDirection) {
        case model::VideoBackground::AnimatedGradientDirection::circular: {
            const double b = 2 * std::numbers::pi * u;
            fillLinear(cr, {(0.5 + 0.5 * std::cos(b)) * w, (0.5 + 0.5 * std::sin(b)) * h},
                       {(0.5 - 0.5 * std::cos(b)) * w, (0.5 - 0.5 * std::sin(b)) * h}, colors, w, h);
            break;
        }
        case model::VideoBackground::AnimatedGradientDirection::linear: {
            // For times from 0 on, v falls from 1 to 0 and rises again, so the line swings from
            // one diagonal through the vertical (v = 0.5) to the other and back.
            const double v = std::abs(2 * u - 1);
            fillLinear(cr, {v * w, 0}, {(1 - v) * w, h}, colors, w, h);
            break;
        }
        case model::VideoBackground::AnimatedGradientDirection::radial:
            // Only the colours move here. Past the radius the last colour continues: on 1000 x 500
            // the radius is 350, so the corners, about 559 from the centre, have that colour.
            fillWithPattern(cr, cairo_pattern_create_radial(w / 2, h / 2, 0, w / 2, h / 2, 0.7 * std::min(w, h)),
                            colors, w, h);
            break;
    }
}

}  // namespace

void drawBackground(cairo_t* cr, graphics::Frame& frame, const model::VideoBackground& background, int width,
                    int height, const MediaTime& time, const graphics::Frame& frosted) {
    const double w = width, h = height;
    switch (background.style) {
        case Style::none:
            return;
        case Style::solid:
            fillAll(cr, colorFromHex(background.primaryColor), w, h);
            return;
        case Style::gradient:
        case Style::meshGradient:
            drawGradient(cr, background, w, h);
            return;
        case Style::wallpaper:
            drawWallpaper(cr, frame, background, width, height);
            return;
        case Style::animatedGradient:
            drawAnimatedGradient(cr, background, w, h, time.seconds());
            return;
        case Style::frostedGlass:
            // The frosted picture is stretched to the canvas without keeping its proportions,
            // unlike a wallpaper; the tint colour stands in when there is none.
            if (frosted)
                drawPicture(cr, frame, frosted, {0, 0, w, h});
            else
                fillAll(cr, colorFromHex(background.frostedTintColor), w, h);
            return;
    }
}

}  // namespace glimra::render
