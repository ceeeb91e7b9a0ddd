#pragma once

#include <vector>

#include "Glimra/model/zoom_pan.h"
#include "Glimra/timeline_view/core/ruler_geometry.h"

// The automatic-zoom lane's curve: one point per keyframe in time order (equal times keep their
// order), x at time * pps and y at height * the smaller side of its rectangle, so a keyframe that
// zooms in further lies higher. Fewer than two keyframes draw nothing. Thread: any.
namespace glimra::timeline_view {

std::vector<Point> zoomCurvePoints(const std::vector<model::ZoomPanKeyframe>& keyframes, double pps, double height);

}  // namespace glimra::timeline_view
