#pragma once

#include "Glimra/model/timeline_project.h"

namespace glimra::editor {

// The stretch of time the automatic zoom covers: the project's duration, or 60 s for a project
// without one (a new project before its first recording).
inline double autoZoomSpan(const model::TimelineProject& project) {
    constexpr double kSpanWithoutDuration = 60;
    const double duration = project.duration();
    return duration > 0 ? duration : kSpanWithoutDuration;
}

}  // namespace glimra::editor
