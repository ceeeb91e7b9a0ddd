#include "Glimra/smart_canvas/core/ratio_keyframes.h"

#include <algorithm>
#include <cmath>

namespace glimra::smart_canvas {
namespace {

double clampShare(double ratio) {
    return std::isnan(ratio) ? 0.1 : std::clamp(ratio, 0.1, 1.0);
}

}  // namespace

std::vector<SideBySideCameraSizeKeyframe> normalizedRatioKeyframes(
    const std::vector<SideBySideCameraSizeKeyframe>& stored, bool automationEnabled, double duration) {
    if (!automationEnabled)
        return {};
    const double end = duration >= 0 ? duration : 0;
    std::vector<SideBySideCameraSizeKeyframe> copies;
    copies.reserve(stored.size());
    for (const SideBySideCameraSizeKeyframe& key : stored) {
        copies.push_back({key.id, std::isnan(key.time) ? 0 : std::clamp(key.time, 0.0, end), clampShare(key.ratio)});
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
    const double t = std::clamp(time, 0.0, std::max(duration, 0.0));
    if (t <= keys.front().time)
        return keys.front().ratio;
    if (t >= keys.back().time)
        return keys.back().ratio;
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        const auto& a = keys[i];
        const auto& b = keys[i + 1];
        if (a.time <= t && t <= b.time) {
            const double p = (t - a.time) / std::max(b.time - a.time, 0.0001);
            return std::clamp(a.ratio + p * (b.ratio - a.ratio), 0.1, 1.0);
        }
    }
    return fallback;
}

double defaultCameraShare(const CanvasLayout& layout) {
    const auto* split = std::get_if<CanvasLayout::SideBySide>(&layout.arrangement);
    if (!split)
        return 0.5;
    const double r = split->ratio <= 0 ? 0 : split->ratio > 1 ? 1 : split->ratio;
    return split->screenOnLeft ? 1 - r : r;
}

}  // namespace glimra::smart_canvas
