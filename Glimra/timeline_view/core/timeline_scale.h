#pragma once

#include <string>

#include "Glimra/model/timeline_time.h"

// The timeline's time scale and the measures every lane shares: pixels per second, the safe
// duration, the document width, the visible range and the time label. Plain functions.
namespace glimra::timeline_view {

inline constexpr double kPlayheadFraction = 0.15;
inline constexpr double kMinContentWidth = 500;

struct TimeRange {
    double lower = 0;
    double upper = 0;
    bool contains(double t) const { return t >= lower && t <= upper; }
    // True when [start, end] touches the range.
    bool overlaps(double start, double end) const { return end >= lower && start <= upper; }
    bool operator==(const TimeRange&) const = default;
};

// A non-finite value gives the fallback; otherwise the value clamped to the int range and truncated.
int saturatingInt(double value, int fallback = 0);

// 60 points per second at zoom 1, from 3 (any zoom below 0.05) up to 180; a non-finite zoom counts as 1.
double pixelsPerSecond(double zoomLevel);

// The project's duration when finite and not negative, at most 12 hours; otherwise 0.
double safeDuration(double projectDuration);

// The playhead's distance from the timeline's left edge.
double playheadInset(double viewWidth);

// Width of the lane stack: max(W + D * pps, 500), a non-finite or negative W counting as 0.
double contentWidth(double viewWidth, double duration, double pps);

// What is on screen around the playhead at `currentTime`, plus 1.5 s either side.
TimeRange visibleTimeRange(double currentTime, double duration, double viewWidth, double pps);

// Whether a newly measured width replaces the stored one: only changes of more than 1 point.
bool acceptsWidthChange(double stored, double measured);

// "m:ss.hh" with hundredths truncated, minutes not wrapped into hours: 75.456 reads "1:15.45".
std::string formatPreciseTime(double seconds);

}  // namespace glimra::timeline_view
