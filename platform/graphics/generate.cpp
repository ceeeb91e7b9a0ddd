/*
 * Paints a solid colour or a linear or radial gradient over a whole frame. For gradients the stops
 * are baked once into a table of encoded pixels, then every pixel centre is mapped to a position
 * along the gradient and looked up there, so sorting, interpolation and encoding are not repeated
 * per pixel. The two gradient overloads differ only in how they map a point to a position. Rows
 * are painted in parallel bands that share the table read-only.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/graphics/color_space.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"

namespace glimra::graphics {

namespace {

constexpr int kRowsPerBand = 8;
constexpr int kRampSize = 4096;

// The gradient's encoded pixels at kRampSize evenly spaced positions in [0, 1].
std::vector<uint32_t> bakeRamp(std::vector<ColorStop> stops) {
    std::vector<uint32_t> ramp(kRampSize, 0);
    // A NaN position has no order against the others and would break the ordering stable_sort
    // relies on, so these stops go first.
    stops.erase(std::remove_if(stops.begin(), stops.end(), [](const ColorStop& s) { return std::isnan(s.position); }),
                stops.end());
    // An infinite position sits at that end of the gradient (interpolating towards it would give NaN).
    for (ColorStop& s : stops) {
        if (std::isinf(s.position))
            s.position = s.position < 0.0f ? 0.0f : 1.0f;
    }
    // The ramp is still all zeros here, so a gradient without usable stops paints transparent
    // black.
    if (stops.empty())
        return ramp;
    // Stable, so stops at one position keep their given order and the last of them colours what
    // follows: two stops at 0.5 make a hard edge.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const ColorStop& a, const ColorStop& b) { return a.position < b.position; });
    std::vector<std::array<float, 4>> premultiplied;
    for (const ColorStop& s : stops) {
        const float a = clamp01(s.color.a);
        premultiplied.push_back(
            {srgbToLinear(s.color.r) * a, srgbToLinear(s.color.g) * a, srgbToLinear(s.color.b) * a, a});
    }
    size_t k = 0;
    for (int i = 0; i < kRampSize; ++i) {
        const float t = static_cast<float>(i) / (kRampSize - 1);
        // k counts the stops at or before t and only moves forward, since t rises with i. With
        // stops at 0 and 1, t = 0 gives k = 1 and interpolates, while t = 1 gives k = 2 and takes
        // the last colour.
        while (k < stops.size() && stops[k].position <= t)
            ++k;
        std::array<float, 4> c;
        if (k == 0) {
            c = premultiplied.front();
        } else if (k == stops.size()) {
            c = premultiplied.back();
        } else {
            const float p0 = stops[k - 1].position, p1 = stops[k].position;
            const float f = p1 > p0 ? (t - p0) / (p1 - p0) : 1.0f;
            for (int j = 0; j < 4; ++j)
                c[j] = premultiplied[k - 1][j] + (premultiplied[k][j] - premultiplied[k - 1][j]) * f;
        }
        encodePremultiplied(c.data(), &ramp[i], 1);
    }
    return ramp;
}

// Fills each pixel from the ramp at the position param(x + 0.5, y + 0.5) gives.
template <typename Param>
void fillFromRamp(Frame& frame, const std::vector<uint32_t>& ramp, Param&& param) {
    if (!frame)
        return;
    // Done once before the bands start, because it may replace the buffer whose rows they write
    // concurrently.
    frame.makeWritable();
    const int width = frame.width();
    parallelFor(frame.height(), kRowsPerBand, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            uint32_t* row = frame.row(y);
            for (int x = 0; x < width; ++x) {
                const double t = param(x + 0.5, y + 0.5);
                // Adding 0.5 rounds to the nearest entry: t = 0.5 gives 2047.5 + 0.5, entry 2048.
                // At t = 1 the sum 4095.5 truncates to 4095, the last entry.
                row[x] = ramp[static_cast<size_t>(clamp01(static_cast<float>(t)) * (kRampSize - 1) + 0.5f)];
            }
        }
    });
}

}  // namespace

void fillColor(Frame& frame, Color color) {
    if (!frame)
        return;
    frame.makeWritable();
    frame.fill(color.toPixel());
}

void fillGradient(Frame& frame, const LinearGradient& gradient) {
    const std::vector<uint32_t> ramp = bakeRamp(gradient.stops);
    const double dx = gradient.end.x - gradient.start.x;
    const double dy = gradient.end.y - gradient.start.y;
    const double length2 = dx * dx + dy * dy;
    // A zero-length gradient shows its last colour.
    const bool degenerate = !(length2 > 1e-12) || !std::isfinite(length2);
    fillFromRamp(frame, ramp, [&](double x, double y) {
        if (degenerate)
            return 1.0;
        // Projects the point onto the line from start to end, as a fraction of its length. From
        // (0, 0) to (100, 0), pixel column 25 has its centre at 25.5 and gets 0.255.
        return ((x - gradient.start.x) * dx + (y - gradient.start.y) * dy) / length2;
    });
}

void fillGradient(Frame& frame, const RadialGradient& gradient) {
    const std::vector<uint32_t> ramp = bakeRamp(gradient.stops);
    // The negated comparison also catches a NaN radius, along with zero and negative ones; the
    // frame then shows the ramp's last colour.
    const bool degenerate = !(gradient.radius > 1e-9) || !std::isfinite(gradient.radius);
    fillFromRamp(frame, ramp, [&](double x, double y) {
        if (degenerate)
            return 1.0;
        return std::hypot(x - gradient.center.x, y - gradient.center.y) / gradient.radius;
    });
}

}  // namespace glimra::graphics
