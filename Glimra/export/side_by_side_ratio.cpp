/*
 * Clamps and sorts a copy of the stored keyframes, then lets the model's sampling function read
 * the share from them. The project is not changed, and the list is rebuilt on each call with
 * automation on.
 */
#include "Glimra/export/side_by_side_ratio.h"

#include "Glimra/editor/sort_orders.h"
#include "Glimra/model/side_by_side_ratio.h"

namespace glimra::exporter {

std::vector<model::SideBySideCameraSizeKeyframe> normalizedSideBySideKeyframes(const model::TimelineProject& project) {
    const double duration = project.duration();
    std::vector<model::SideBySideCameraSizeKeyframe> keyframes = project.sideBySideRatioKeyframes;
    for (model::SideBySideCameraSizeKeyframe& keyframe : keyframes) {
        keyframe.time = model::clampedKeyframeTime(keyframe.time, duration);
        keyframe.ratio = model::clampedSideBySideRatio(keyframe.ratio);
    }
    // Sorted after the clamp, so ties are judged on the held times: in a 10 s project, keyframes
    // stored at 12 and then 11 both become 10 and stay in that order.
    editor::sortByTime(keyframes);
    return keyframes;
}

double sideBySideRatio(const model::TimelineProject& project, double time) {
    const double base = model::clampedSideBySideRatio(project.layout.sideBySideRatio);
    if (!project.sideBySideRatioAutomationEnabled)
        return base;
    return model::sampledSideBySideRatio(normalizedSideBySideKeyframes(project), time, project.duration(), base);
}

}  // namespace glimra::exporter
