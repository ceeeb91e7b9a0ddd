/*
 * Converts between zoom, seconds and points for the timeline, keeping no state. contentWidth and
 * visibleTimeRange rely on a positive pps and a finite duration, which is what pixelsPerSecond and
 * safeDuration return, so those two come first.
 */
#include "Glimra/timeline_view/core/timeline_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace glimra::timeline_view {

int saturatingInt(double value, int fallback) {
    if (!std::isfinite(value))
        return fallback;
    constexpr double kLow = std::numeric_limits<int>::min();
    constexpr double kHigh = std::numeric_limits<int>::max();
    // The clamp must come before the cast, because converting a double outside int's range is
    // undefined.
    return static_cast<int>(std::trunc(std::clamp(value, kLow, kHigh)));
}

double pixelsPerSecond(double zoomLevel) {
    if (!std::isfinite(zoomLevel))
        return 60;
    // The floor meets the slope without a jump, as 60 * 0.05 is 3, and it keeps later divisions by
    // pps away from zero.
    if (zoomLevel < 0.05)
        return 3;
    return 60 * std::min(zoomLevel, 3.0);
}

double safeDuration(double projectDuration) {
    if (!std::isfinite(projectDuration) || projectDuration < 0)
        return 0;
    return std::min(projectDuration, model::kMaxTimelineSeconds);
}

double playheadInset(double viewWidth) {
    return kPlayheadFraction * viewWidth;
}

double contentWidth(double viewWidth, double duration, double pps) {
    const double width = std::isfinite(viewWidth) ? std::max(viewWidth, 0.0) : 0.0;
    return std::max(width + duration * pps, kMinContentWidth);
}

TimeRange visibleTimeRange(double currentTime, double duration, double viewWidth, double pps) {
    const double t = std::isfinite(currentTime) ? std::clamp(currentTime, 0.0, duration + 5) : 0.0;
    const double lower = std::max(0.0, t - playheadInset(viewWidth) / pps - 1.5);
    double upper = std::min(t + std::max(viewWidth - playheadInset(viewWidth), 0.0) / pps + 1.5, duration + 1.5);
    // With the playhead past the end, say t 15 in a 10 second project, upper stops at 11.5 while
    // lower can be near 13.4; the range then shrinks to one point instead of inverting.
    if (upper < lower)
        upper = lower;
    return {lower, upper};
}

bool acceptsWidthChange(double stored, double measured) {
    return std::abs(measured - stored) > 1;
}

std::string formatPreciseTime(double seconds) {
    const double s = model::clampedTimelineTime(seconds);
    const int whole = saturatingInt(s);
    const int hundredths = std::clamp(saturatingInt((s - std::trunc(s)) * 100), 0, 99);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d.%02d", whole / 60, whole % 60, hundredths);
    return text;
}

}  // namespace glimra::timeline_view
