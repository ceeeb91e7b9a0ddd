#pragma once

#include <vector>

#include "Glimra/model/layout_transition.h"
#include "Glimra/smart_canvas/core/canvas_layout.h"

// The camera's share of the side-by-side width over an export, from the project's camera-size
// keyframes.
//
// Thread: any (pure functions).
namespace glimra::smart_canvas {

using model::SideBySideCameraSizeKeyframe;

// The keyframes cleaned for an export of `duration` seconds: times inside 0…duration, ratios inside
// 0.1…1, in time order, with keyframes less than a millisecond apart folded into the later one.
// Empty when automation is off.
std::vector<SideBySideCameraSizeKeyframe> normalizedRatioKeyframes(
    const std::vector<SideBySideCameraSizeKeyframe>& stored, bool automationEnabled, double duration);

// The camera share at `time`, eased linearly between neighbouring keyframes and held before the
// first and after the last; `fallback` when fewer than two keyframes are given.
double keyframedSideBySideRatio(const std::vector<SideBySideCameraSizeKeyframe>& keys, double time, double fallback,
                                double duration);

// The camera share a layout gives without keyframes: its side-by-side split, else one half.
double defaultCameraShare(const CanvasLayout& layout);

}  // namespace glimra::smart_canvas
