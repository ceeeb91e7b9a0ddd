/*
 * Converts camera size ratios to heights in a lane and back, picks the keyframes to draw and tells
 * clicks from drags. cameraSizeY and cameraSizeRatio undo each other between the two ratio bounds,
 * provided both are given the same lane height. visibleCameraSizeKeyframes keeps the order it
 * receives, so sorting comes first.
 */
#include "Glimra/timeline_view/core/camera_size_geometry.h"

#include <algorithm>
#include <cmath>

namespace glimra::timeline_view {

namespace {

constexpr double kInset = 4;
constexpr double kLowestRatio = 0.1;
constexpr double kHighestRatio = 1.0;
constexpr double kVisibleMargin = 0.5;

}  // namespace

double cameraSizeDrawingHeight(double laneHeight) {
    // The lower limit also keeps cameraSizeRatio from dividing by zero in a very low lane.
    return std::max(laneHeight - 2 * kInset, 8.0);
}

double cameraSizeY(double ratio, double laneHeight) {
    const double r = ratio >= kLowestRatio ? std::min(ratio, kHighestRatio) : kLowestRatio;
    // A lane 48 high has a drawing height of 40: ratio 1.0 lies at 4, 0.55 at 24 and 0.1 at 44.
    return kInset + cameraSizeDrawingHeight(laneHeight) * (1 - (r - kLowestRatio) / (kHighestRatio - kLowestRatio));
}

double cameraSizeRatio(double y, double laneHeight) {
    const double n = (y - kInset) / cameraSizeDrawingHeight(laneHeight);
    if (std::isnan(n) || n < 0)
        return kHighestRatio;
    const double ratio = kLowestRatio + (kHighestRatio - kLowestRatio) * (1 - std::min(n, 1.0));
    return std::clamp(ratio, kLowestRatio, kHighestRatio);
}

std::vector<model::SideBySideCameraSizeKeyframe> sortedCameraSizeKeyframes(
    std::vector<model::SideBySideCameraSizeKeyframe> keyframes) {
    std::stable_sort(keyframes.begin(), keyframes.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    return keyframes;
}

std::vector<model::SideBySideCameraSizeKeyframe> visibleCameraSizeKeyframes(
    const std::vector<model::SideBySideCameraSizeKeyframe>& sorted, const std::optional<Uuid>& dragged,
    const TimeRange& range) {
    std::vector<model::SideBySideCameraSizeKeyframe> kept;
    for (const auto& keyframe : sorted) {
        const bool near =
            range.lower - kVisibleMargin <= keyframe.time && keyframe.time <= range.upper + kVisibleMargin;
        // With no drag, `dragged` is empty and equals no id.
        if (keyframe.id == dragged || near)
            kept.push_back(keyframe);
    }
    return kept;
}

bool isCameraSizeClick(double dx, double dy) {
    return std::abs(dx) < kCameraSizeClickLimit && std::abs(dy) < kCameraSizeClickLimit;
}

double cameraSizeClickTime(double x, double pps, double duration) {
    double t = x / pps;
    // Negated so that a time that is not a number becomes the duration. The zero check comes
    // second, so it also catches a duration that is negative or not a number.
    if (!(t < duration))
        t = duration;
    if (!(t >= 0))
        t = 0;
    return t;
}

}  // namespace glimra::timeline_view
