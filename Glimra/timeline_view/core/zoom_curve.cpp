/*
 * Works on a sorted copy, so the caller's keyframes keep their order, and scales each into a
 * point.
 */
#include "Glimra/timeline_view/core/zoom_curve.h"

#include <algorithm>

#include "Glimra/model/stable_sort.h"

namespace glimra::timeline_view {

std::vector<Point> zoomCurvePoints(const std::vector<model::ZoomPanKeyframe>& keyframes, double pps, double height) {
    if (keyframes.size() < 2)
        return {};
    std::vector<model::ZoomPanKeyframe> sorted = keyframes;
    model::stableSort(sorted, [](const auto& a, const auto& b) { return a.time < b.time; });
    std::vector<Point> points;
    points.reserve(sorted.size());
    for (const auto& keyframe : sorted) {
        // In a lane 50 high, a rectangle of 0.5 by 0.4 gives y = 50 * 0.4 = 20.
        const double extent = std::min(keyframe.rect.size.width, keyframe.rect.size.height);
        points.push_back({keyframe.time * pps, height * extent});
    }
    return points;
}

}  // namespace glimra::timeline_view
