/*
 * Cleans the stored camera-size keyframes and reads the camera's share of the width from them at a
 * given time. Clamping, sorting and merging come first, and sampling then works on whatever list
 * it is handed. When there are too few keyframes, the caller's fallback share stands in.
 */
#include "Glimra/smart_canvas/core/ratio_keyframes.h"

#include <algorithm>
#include <cmath>

#include "Glimra/model/side_by_side_ratio.h"

namespace glimra::smart_canvas {

std::vector<SideBySideCameraSizeKeyframe> normalizedRatioKeyframes(
    const std::vector<SideBySideCameraSizeKeyframe>& stored, bool automationEnabled, double duration) {
    if (!automationEnabled)
        return {};
    std::vector<SideBySideCameraSizeKeyframe> copies;
    copies.reserve(stored.size());
    // Clamping before the sort makes keyframes past the end meet there: in a 10 second export,
    // keys at 12 and 15 both land on 10 and later fold into one.
    for (const SideBySideCameraSizeKeyframe& key : stored) {
        copies.push_back(
            {key.id, model::clampedKeyframeTime(key.time, duration), model::clampedSideBySideRatio(key.ratio)});
    }
    // Keyframes at practically the same time are ordered by their id's text so the outcome does not
    // depend on the stored order.
    std::stable_sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) {
        if (std::abs(a.time - b.time) < 0.0005)
            return a.id.string() < b.id.string();
        return a.time < b.time;
    });
    std::vector<SideBySideCameraSizeKeyframe> merged;
    for (const SideBySideCameraSizeKeyframe& key : copies) {
        // The comparison is with the last key kept, so close keys can chain: 1.0000, 1.0008 and
        // 1.0016 leave only 1.0016.
        if (!merged.empty() && std::abs(merged.back().time - key.time) < 0.001)
            merged.back() = key;
        else
            merged.push_back(key);
    }
    return merged;
}

double keyframedSideBySideRatio(const std::vector<SideBySideCameraSizeKeyframe>& keys, double time, double fallback,
                                double duration) {
    if (keys.size() < 2)
        return fallback;
    return model::sampledSideBySideRatio(keys, time, duration, fallback);
}

double defaultCameraShare(const CanvasLayout& layout) {
    const auto* split = std::get_if<CanvasLayout::SideBySide>(&layout.arrangement);
    if (!split)
        return 0.5;
    const double r = split->ratio <= 0 ? 0 : split->ratio > 1 ? 1 : split->ratio;
    // The split is the left panel's share: 0.7 with the screen on the left leaves the camera 0.3.
    return split->screenOnLeft ? 1 - r : r;
}

}  // namespace glimra::smart_canvas
