#pragma once

#include <vector>

#include "Glimra/model/layout_transition.h"

// The camera's share of the side-by-side width over time: the clamping rules and the sampling of a
// curve of camera-size keyframes, shared by the editor, the export and the canvas exports. Each
// caller prepares its own keyframe list (clamped and sorted by its own order) and samples it here.
//
// Thread: any (pure functions).
namespace glimra::model {

inline constexpr double kSmallestSideBySideRatio = 0.1;
inline constexpr double kLargestSideBySideRatio = 1.0;

// Held to 0.1 ... 1.0; NaN gives 0.1.
double clampedSideBySideRatio(double ratio);

// Held to 0 ... duration; a negative or NaN time gives 0, and so does every time when the duration
// is negative or NaN.
double clampedKeyframeTime(double time, double duration);

// The share at `time` on a curve of keyframes sorted by time with ratios already clamped: `time`
// is first held to 0 ... duration; at or before the first keyframe its ratio, at or after the last
// the last one's, between two neighbours the linear blend (clamped again, the neighbours' distance
// taken as at least 0.0001 s). `base` when the list is empty or no neighbouring pair holds the time
// (keyframes out of order).
double sampledSideBySideRatio(const std::vector<SideBySideCameraSizeKeyframe>& keyframes, double time, double duration,
                              double base);

}  // namespace glimra::model
