#include "Glimra/export/camera_share_curve.h"

#include <algorithm>

#include "Glimra/export/side_by_side_ratio.h"
#include "Glimra/model/side_by_side_ratio.h"

namespace glimra::exporter {

namespace {

// The smallest distance of two keyframes when blending them, seconds (as the sampled share).
constexpr double kSmallestSpan = 0.0001;

}  // namespace

CameraShareCurve::CameraShareCurve(const model::TimelineProject& project)
    : base_(model::clampedSideBySideRatio(project.layout.sideBySideRatio)),
      automated_(project.sideBySideRatioAutomationEnabled),
      duration_(project.duration()),
      keyframes_(automated_ ? normalizedSideBySideKeyframes(project)
                            : std::vector<model::SideBySideCameraSizeKeyframe>{}) {}

double CameraShareCurve::at(double time) const {
    if (!automated_ || keyframes_.empty())
        return base_;
    const double t = model::clampedKeyframeTime(time, duration_);
    if (t <= keyframes_.front().time || keyframes_.back().time <= t)
        return model::sampledSideBySideRatio(keyframes_, t, duration_, base_);
    // The first pair that holds the time ends at the first keyframe not before it; blending that
    // pair gives the curve's value without walking the whole list.
    const auto b = std::lower_bound(keyframes_.begin(), keyframes_.end(), t,
                                    [](const model::SideBySideCameraSizeKeyframe& k, double v) { return k.time < v; });
    const auto a = std::prev(b);
    const double fraction = (t - a->time) / std::max(b->time - a->time, kSmallestSpan);
    return model::clampedSideBySideRatio(a->ratio + fraction * (b->ratio - a->ratio));
}

}  // namespace glimra::exporter
