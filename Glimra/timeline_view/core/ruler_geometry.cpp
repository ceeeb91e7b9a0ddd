/*
 * Converts between times and horizontal positions on two scales: the ruler multiplies by points
 * per second, while the overview bar fits the whole duration into its width. The bar functions
 * divide by the duration, so each first turns away one that is not above 0, NaN included.
 */
#include "Glimra/timeline_view/core/ruler_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace glimra::timeline_view {

double rulerTickInterval(double pps) {
    if (pps > 80)
        return 1;
    if (pps > 40)
        return 2;
    return 5;
}

std::string formatRulerLabel(double seconds) {
    const auto whole = static_cast<int>(std::floor(model::clampedTimelineTime(seconds)));
    char text[24];
    std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
    return text;
}

std::vector<RulerTick> rulerTicks(double duration, double pps, std::optional<TimeRange> range) {
    const double interval = rulerTickInterval(pps);
    const double clamped = safeDuration(duration);
    const TimeRange span = range.value_or(TimeRange{0, clamped + 1});
    // Starts one interval early, on a multiple of the interval: at 60 points per second the
    // interval is 2, so a range of 7 to 12 in a long project gives ticks from 4 to 14.
    const double first = std::max(0.0, std::floor((span.lower - interval) / interval) * interval);
    const double limit = std::min(span.upper + interval, clamped + 1);
    std::vector<RulerTick> ticks;
    // The loop below ends only when a tick passes the limit, which never happens with an infinite
    // or NaN limit.
    if (!std::isfinite(first) || !std::isfinite(limit))
        return ticks;
    for (int k = 0;; ++k) {
        const double t = first + k * interval;
        if (t > limit)
            break;
        // Major ticks are the multiples of 5 s, so with an interval of 2 only 0, 10, 20 and so on
        // get a label.
        RulerTick tick{t, pps * t, saturatingInt(t) % 5 == 0, {}};
        if (tick.major)
            tick.label = formatRulerLabel(t);
        ticks.push_back(std::move(tick));
    }
    return ticks;
}

BarRect overviewClipBar(const model::TimelineClip& clip, model::TrackType type, double duration, double barWidth,
                        double barHeight) {
    const bool primary = type == model::TrackType::primary;
    const double height = primary ? 8 : 5;
    // In a bar 14 high a primary clip spans 6 to 14 and any other 5.5 to 10.5.
    const double y = barHeight / 2 + (primary ? 3 : 1) - height / 2;
    if (!(duration > 0))
        return {0, y, 0, height};
    const double start = model::clampedTimelineTime(clip.startTime);
    const double end = clip.effectiveEndTime();
    const double width = std::max(barWidth * (end - start) / duration, 2.0);
    return {barWidth * clip.startTime / duration, y, width, height};
}

std::optional<BarRect> overviewVisibleBox(TimeRange visible, double duration, double barWidth, double barHeight) {
    if (!(duration > 0))
        return std::nullopt;
    const double x0 = barWidth * std::max(visible.lower, 0.0) / duration;
    const double x1 = barWidth * std::min(visible.upper, duration) / duration;
    return BarRect{x0, 0, std::max(x1 - x0, 8.0), barHeight};
}

double overviewSeekTime(double x, double barWidth, double duration) {
    if (!(barWidth > 0) || !(duration > 0) || !std::isfinite(x))
        return 0;
    return std::max(std::min(x / barWidth * duration, duration), 0.0);
}

double rulerLabelCentre(double tickX, double labelWidth) {
    // A label 30 wide is centred no further left than 17, which puts its left edge at 2.
    return std::max(tickX, labelWidth / 2 + 2);
}

std::vector<Point> playheadTriangle(double x, double y, double width, double height) {
    return {{x + width / 2, y + height}, {x, y}, {x + width, y}};
}

}  // namespace glimra::timeline_view
