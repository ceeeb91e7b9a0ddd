#pragma once

#include <algorithm>
#include <cmath>

namespace glimra::media {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const PixelSize&) const = default;
};

// A 2D affine map in top-left, y-down pixel coordinates:
//   x' = a*x + c*y + tx,  y' = b*x + d*y + ty
// The identity leaves a picture as stored; a picture shot on a phone held upright usually carries
// {0, 1, -1, 0, height, 0}: turned a quarter clockwise and moved back into view.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }

    // This transform, then `next`: the map that applies this one to a point and `next` to the result.
    AffineTransform then(const AffineTransform& next) const {
        return {next.a * a + next.c * b,
                next.b * a + next.d * b,
                next.a * c + next.c * d,
                next.b * c + next.d * d,
                next.a * tx + next.c * ty + next.tx,
                next.b * tx + next.d * ty + next.ty};
    }

    // The map back, when there is one: false where the transform flattens the plane or is not finite.
    bool invert(AffineTransform& back) const {
        const double det = a * d - b * c;
        if (!std::isfinite(det) || std::abs(det) < 1e-12)
            return false;
        back = {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
        return true;
    }

    void apply(double x, double y, double& outX, double& outY) const {
        outX = a * x + c * y + tx;
        outY = b * x + d * y + ty;
    }

    // The size of a picture of `size` after the transform (the bounding box of its corners).
    PixelSize appliedTo(PixelSize size) const {
        double minX = 0, minY = 0, maxX = 0, maxY = 0;
        bounds(size, minX, minY, maxX, maxY);
        return {static_cast<int>(std::lround(maxX - minX)), static_cast<int>(std::lround(maxY - minY))};
    }

    // Corner bounds of the transformed rectangle {0, 0, size}.
    void bounds(PixelSize size, double& minX, double& minY, double& maxX, double& maxY) const {
        bounds(0, 0, double(size.width), double(size.height), minX, minY, maxX, maxY);
    }

    // Corner bounds of the transformed rectangle {x, y, width, height}.
    void bounds(double x, double y, double width, double height, double& minX, double& minY, double& maxX,
                double& maxY) const {
        const double xs[4] = {x, x + width, x, x + width};
        const double ys[4] = {y, y, y + height, y + height};
        minX = minY = 1e300;
        maxX = maxY = -1e300;
        for (int i = 0; i < 4; ++i) {
            double u = 0, v = 0;
            apply(xs[i], ys[i], u, v);
            minX = std::min(minX, u);
            minY = std::min(minY, v);
            maxX = std::max(maxX, u);
            maxY = std::max(maxY, v);
        }
    }

    bool operator==(const AffineTransform&) const = default;
};

}  // namespace glimra::media
