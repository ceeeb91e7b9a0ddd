/*
 * Reads a camera-size curve at one moment. The sampler first holds the time to the clip, then
 * answers from an end keyframe or blends the pair around it, passing the blend through the ratio
 * clamp.
 */
#include "Glimra/model/side_by_side_ratio.h"

#include <algorithm>
#include <cmath>

namespace glimra::model {

namespace {

// The smallest divisor when blending two neighbouring keyframes, seconds.
constexpr double kSmallestSpan = 0.0001;

}  // namespace

double clampedSideBySideRatio(double ratio) {
    // std::clamp would hand NaN back, since its comparisons with NaN are false.
    if (std::isnan(ratio))
        return kSmallestSideBySideRatio;
    return std::clamp(ratio, kSmallestSideBySideRatio, kLargestSideBySideRatio);
}

double clampedKeyframeTime(double time, double duration) {
    const double end = duration >= 0 ? duration : 0;
    // Negated so that NaN, which fails every comparison, also gives 0.
    if (!(time >= 0))
        return 0;
    return time > end ? end : time;
}

double sampledSideBySideRatio(const std::vector<SideBySideCameraSizeKeyframe>& keyframes, double time, double duration,
                              double base) {
    if (keyframes.empty())
        return base;
    const double t = clampedKeyframeTime(time, duration);
    if (t <= keyframes.front().time)
        return keyframes.front().ratio;
    if (keyframes.back().time <= t)
        return keyframes.back().ratio;
    for (size_t i = 1; i < keyframes.size(); ++i) {
        const SideBySideCameraSizeKeyframe& a = keyframes[i - 1];
        const SideBySideCameraSizeKeyframe& b = keyframes[i];
        if (a.time <= t && t <= b.time) {
            // Keyframes of 0.2 at 1 s and 0.6 at 3 s, read at 2 s, give a fraction of 0.5 and a
            // ratio of 0.4.
            const double fraction = (t - a.time) / std::max(b.time - a.time, kSmallestSpan);
            return clampedSideBySideRatio(a.ratio + fraction * (b.ratio - a.ratio));
        }
    }
    return base;
}

}  // namespace glimra::model
