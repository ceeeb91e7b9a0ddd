/*
 * Pure arithmetic on rectangles with no shared state: each function tests its input before
 * computing, and degenerate sizes yield 0 or a zero rect instead of an error.
 */
#include "Glimra/render/panel_geometry.h"

#include <algorithm>
#include <cmath>

#include "Glimra/render/multi_track_instruction.h"

namespace glimra::render {

namespace {

bool isFiniteRect(const model::Rect& rect) {
    return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) && std::isfinite(rect.size.width) &&
           std::isfinite(rect.size.height);
}

}  // namespace

double clampedCornerRadius(double radius, const model::Rect& rect) {
    // Written as !(x > 0) rather than x <= 0 so that a NaN side ends up here too.
    if (!(rect.size.width > 0) || !(rect.size.height > 0) || !std::isfinite(radius))
        return 0;
    const double half = std::min(rect.size.width, rect.size.height) / 2;
    return std::min(std::max(radius, 0.0), half);
}

model::Rect aspectFitRect(model::Size size, const model::Rect& box) {
    if (!(size.width > 0) || !(size.height > 0) || !(box.size.width > 0) || !(box.size.height > 0))
        return {};
    // The tighter axis decides: 200 x 100 into a 100 x 100 box gives min(0.5, 1) = 0.5, so the
    // result is 100 x 50 with 25 left above and below.
    const double scale = std::min(box.size.width / size.width, box.size.height / size.height);
    const double width = size.width * scale, height = size.height * scale;
    return {{box.minX() + (box.size.width - width) * 0.5, box.minY() + (box.size.height - height) * 0.5},
            {width, height}};
}

model::Rect validIntersectionRect(const model::Rect& rect, const model::Rect& bounds) {
    if (!isFiniteRect(rect))
        return {};
    const model::Rect r = standardized(rect);
    if (r.size.width <= 0.5 || r.size.height <= 0.5)
        return {};
    const model::Rect b = standardized(bounds);
    const double minX = std::max(r.minX(), b.minX()), maxX = std::min(r.maxX(), b.maxX());
    const double minY = std::max(r.minY(), b.minY()), maxY = std::min(r.maxY(), b.maxY());
    // Rects that lie apart give a negative difference, so this one test drops both gaps and
    // slivers.
    if (!(maxX - minX > 0.5) || !(maxY - minY > 0.5))
        return {};
    return {{minX, minY}, {maxX - minX, maxY - minY}};
}

}  // namespace glimra::render
