/*
 * Crops, moves, scales and otherwise resamples frames into new ones, leaving the source unchanged.
 * The general path inverts the affine map, walks the destination pixels and blends the four source
 * pixels around each mapped position in linear light. Scaling and fractional moves reduce to that
 * path, while whole-pixel moves with transparent edges become a crop, which copies encoded pixels
 * and so has no rounding or resampling loss.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/color_space.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"

namespace glimra::graphics {

namespace {

constexpr int kRowsPerBand = 8;

bool isWholeNumber(double v) {
    // The 1e9 bound keeps the value and its negation inside int range for the casts in
    // translate().
    return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e9;
}

}  // namespace

AffineTransform AffineTransform::rotation(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    // A quarter turn sends (1, 0) to (0, 1); as y grows downwards, positive angles look clockwise
    // on screen.
    return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::operator*(const AffineTransform& o) const {
    // The other translation passes through this matrix before this one's is added, so order
    // matters: scaling(2, 2) * translation(3, 0) has tx = 6, the reverse product has tx = 3.
    return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
}

Frame crop(const Frame& source, int x, int y, int width, int height) {
    Frame out = Frame::allocate(width, height);
    if (!out || !source)
        return out;
    out.setPresentationTime(source.presentationTime());
    // Overlap in the source's coordinates, computed in 64 bits so extreme offsets cannot overflow.
    const int64_t sx0 = std::max<int64_t>(0, x), sx1 = std::min<int64_t>(source.width(), int64_t{x} + width);
    const int64_t sy0 = std::max<int64_t>(0, y), sy1 = std::min<int64_t>(source.height(), int64_t{y} + height);
    if (sx0 >= sx1 || sy0 >= sy1)
        return out;
    // With x = -2, width = 5 and a source 10 wide, source columns 0 to 2 land in output columns 2
    // to 4; columns 0 and 1 keep the transparent black from allocate().
    for (int64_t sy = sy0; sy < sy1; ++sy) {
        std::memcpy(out.row(static_cast<int>(sy - y)) + (sx0 - x), source.row(static_cast<int>(sy)) + sx0,
                    static_cast<size_t>(sx1 - sx0) * 4);
    }
    return out;
}

Frame transform(const Frame& source, const AffineTransform& m, int width, int height, EdgeMode edges) {
    Frame out = Frame::allocate(width, height);
    if (!out || !source)
        return out;
    out.setPresentationTime(source.presentationTime());
    const double det = m.a * m.d - m.b * m.c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12 || !std::isfinite(m.tx) || !std::isfinite(m.ty))
        return out;
    // Destination to source.
    const double ia = m.d / det, ib = -m.b / det, ic = -m.c / det, id = m.a / det;
    // The inverse matrix applied to (tx, ty), negated. Scaling by 2 with tx = 10 gives itx = (0 -
    // 2 * 10) / 4 = -5.
    const double itx = (m.c * m.ty - m.d * m.tx) / det, ity = (m.b * m.tx - m.a * m.ty) / det;

    FloatImage image = FloatImage::fromFrame(source);
    // Strong minification would alias; soften the source to about one output pixel first.
    const double shrink = std::sqrt(std::fabs(det));
    // shrink is the square root of the area factor, an average scale over both axes. At quarter
    // size it is 0.25 and the blur gets sigma 0.5 / 0.25 - 0.5 = 1.5 source pixels. The blur
    // changes only the float copy.
    if (shrink < 0.5)
        gaussianBlur(image, static_cast<float>(0.5 / shrink - 0.5), edges);

    const int sw = source.width(), sh = source.height();
    const bool clampEdges = edges == EdgeMode::kClamp;
    parallelFor(height, kRowsPerBand, [&](int begin, int end) {
        // One row of floats per band, so threads never accumulate into the same memory.
        ScratchBuffer line(static_cast<size_t>(width) * 4);
        for (int j = begin; j < end; ++j) {
            for (int i = 0; i < width; ++i) {
                const double dx = i + 0.5, dy = j + 0.5;
                // Sample positions in pixel-centre coordinates, kept in a range where int conversion is safe.
                const double u = std::clamp(ia * dx + ic * dy + itx - 0.5, -2.0, sw + 1.0);
                // Subtracting 0.5 puts whole numbers on source pixel centres. At either clamp
                // limit both neighbours along that axis lie outside the source, so clamping does
                // not change what gets sampled.
                const double v = std::clamp(ib * dx + id * dy + ity - 0.5, -2.0, sh + 1.0);
                const double fu = std::floor(u), fv = std::floor(v);
                const float tu = static_cast<float>(u - fu), tv = static_cast<float>(v - fv);
                const int x0 = static_cast<int>(fu), y0 = static_cast<int>(fv);
                float* out4 = line.data() + 4 * i;
                for (int c = 0; c < 4; ++c)
                    out4[c] = 0.0f;
                // Bit 0 of k picks the column and bit 1 the row. The weights sum to 1: tu = 0.25
                // and tv = 0.5 give 0.375, 0.125, 0.375, 0.125.
                for (int k = 0; k < 4; ++k) {
                    int xs = x0 + (k & 1), ys = y0 + (k >> 1);
                    const float w = ((k & 1) ? tu : 1.0f - tu) * ((k >> 1) ? tv : 1.0f - tv);
                    if (clampEdges) {
                        xs = std::clamp(xs, 0, sw - 1);
                        ys = std::clamp(ys, 0, sh - 1);
                    } else if (xs < 0 || ys < 0 || xs >= sw || ys >= sh) {
                        // A skipped neighbour counts as transparent black and the other weights
                        // are not rescaled, so the border fades out smoothly.
                        continue;
                    }
                    const float* p = image.pixel(xs, ys);
                    for (int c = 0; c < 4; ++c)
                        out4[c] += w * p[c];
                }
            }
            encodePremultiplied(line.data(), out.row(j), width);
        }
    });
    return out;
}

Frame translate(const Frame& source, double dx, double dy, EdgeMode edges) {
    if (!source)
        return {};
    // Clamped edges need the border pixels repeated into the uncovered area, which crop() leaves
    // transparent, so they take the general path.
    if (isWholeNumber(dx) && isWholeNumber(dy) && edges == EdgeMode::kTransparent) {
        // Content moved right by 3 means output column 0 reads source column -3, hence the negated
        // offsets.
        return crop(source, static_cast<int>(-dx), static_cast<int>(-dy), source.width(), source.height());
    }
    return transform(source, AffineTransform::translation(dx, dy), source.width(), source.height(), edges);
}

Frame scale(const Frame& source, int width, int height) {
    if (!source || width <= 0 || height <= 0)
        return {};
    // Enlarging samples slightly outside the source: at double width, column 0 maps to -0.25.
    // Clamping repeats the edge there instead of fading the rim.
    return transform(source,
                     AffineTransform::scaling(static_cast<double>(width) / source.width(),
                                              static_cast<double>(height) / source.height()),
                     width, height, EdgeMode::kClamp);
}

}  // namespace glimra::graphics
