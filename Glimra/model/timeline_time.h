#pragma once

#include <cmath>

// Times on the project timeline, in seconds.
//
// Thread: any.
namespace glimra::model {

// The longest timeline the model accepts: twelve hours.
inline constexpr double kMaxTimelineSeconds = 43200;

// A NaN, infinite or negative time counts as 0; a time past kMaxTimelineSeconds as that limit.
inline double clampedTimelineTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        return 0;
    return seconds > kMaxTimelineSeconds ? kMaxTimelineSeconds : seconds;
}

}  // namespace glimra::model
