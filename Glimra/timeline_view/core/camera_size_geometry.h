#pragma once

#include <optional>
#include <vector>

#include "Glimra/model/layout_transition.h"
#include "Glimra/timeline_view/core/timeline_scale.h"

// The camera-size lane's geometry: ratio 1.0 at 4 points below the top, 0.1 at the bottom of the
// drawing height, the inverse for clicks and drags, which keyframes get a point, and what counts as
// a click. Thread: any.
namespace glimra::timeline_view {

inline constexpr double kCameraSizeClickLimit = 4;
inline constexpr double kCameraSizePointDragDistance = 10;
inline constexpr double kCameraSizePointDiameter = 8;

// max(laneHeight - 8, 8).
double cameraSizeDrawingHeight(double laneHeight);
// The y of a ratio; ratios outside 0.1 ... 1.0 (or not a number) are drawn at the nearest bound.
double cameraSizeY(double ratio, double laneHeight);
// The ratio of a y, within 0.1 ... 1.0; above the drawing area (or not a number) 1.0.
double cameraSizeRatio(double y, double laneHeight);

// The keyframes in time order (stable).
std::vector<model::SideBySideCameraSizeKeyframe> sortedCameraSizeKeyframes(
    std::vector<model::SideBySideCameraSizeKeyframe> keyframes);
// Of sorted keyframes, those within 0.5 s of the closed visible range, and the dragged one.
std::vector<model::SideBySideCameraSizeKeyframe> visibleCameraSizeKeyframes(
    const std::vector<model::SideBySideCameraSizeKeyframe>& sorted, const std::optional<Uuid>& dragged,
    const TimeRange& range);

// A pointer travel below 4 points both ways is a click.
bool isCameraSizeClick(double dx, double dy);
// The time of a click at x: x / pps, held to 0 ... duration (not a number gives 0 or the duration).
double cameraSizeClickTime(double x, double pps, double duration);

}  // namespace glimra::timeline_view
