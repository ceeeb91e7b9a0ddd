#pragma once

// The camera's side-by-side share over time as the export samples it, prepared once per plan: the
// same values as sideBySideRatio(project, time), without preparing the keyframes again at each of
// the plan's many samples.
//
// Thread: any (an immutable value once made).

#include <vector>

#include "Glimra/model/layout_transition.h"
#include "Glimra/model/timeline_project.h"

namespace glimra::exporter {

class CameraShareCurve {
public:
    explicit CameraShareCurve(const model::TimelineProject& project);

    // The share at a time on the project timeline, 0.1 ... 1.0.
    double at(double time) const;

private:
    double base_;
    bool automated_;
    double duration_;
    std::vector<model::SideBySideCameraSizeKeyframe> keyframes_;
};

}  // namespace glimra::exporter
