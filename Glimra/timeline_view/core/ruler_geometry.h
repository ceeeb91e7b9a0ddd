#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Glimra/model/timeline_track.h"
#include "Glimra/timeline_view/core/timeline_scale.h"

// Where the time ruler puts its ticks and labels, where the overview bar draws its clips and the
// visible-range box, and which time a press on the bar seeks to. Plain functions; thread: any.
namespace glimra::timeline_view {

struct RulerTick {
    double time = 0;
    double x = 0;
    bool major = false;  // 12 points long and labelled; minor ticks are 6 points
    std::string label;   // "m:ss", majors only
    bool operator==(const RulerTick&) const = default;
};

inline constexpr double kMajorTickLength = 12;
inline constexpr double kMinorTickLength = 6;

// 1 s above 80 points per second, 2 s above 40, else 5 s.
double rulerTickInterval(double pps);
// "%d:%02d" of the whole seconds of the clamped time: 65 s reads "1:05", 3600 s "60:00".
std::string formatRulerLabel(double seconds);
// The ticks of `range` (all of 0 ... D + 1 without one) with one interval to spare on each side,
// never before 0 and never after 1 s past the clamped duration.
std::vector<RulerTick> rulerTicks(double duration, double pps, std::optional<TimeRange> range);

// The centre of a tick's label `labelWidth` wide: on its tick, or moved right just far enough that
// a label near the ruler's start stays whole (the label of 0:00 sits on the ruler's left edge).
double rulerLabelCentre(double tickX, double labelWidth);

struct BarRect {
    double x = 0;
    double y = 0;  // top edge, in the bar's own coordinates
    double width = 0;
    double height = 0;
    bool operator==(const BarRect&) const = default;
};

// One clip's bar in an overview bar `barWidth` x `barHeight` for a project `duration` long.
BarRect overviewClipBar(const model::TimelineClip& clip, model::TrackType type, double duration, double barWidth,
                        double barHeight);
// The visible-range box, at least 8 points wide; none when the duration is 0 or less.
std::optional<BarRect> overviewVisibleBox(TimeRange visible, double duration, double barWidth, double barHeight);
// The time a press or drag at x seeks to, within 0 ... duration (0 while the bar has no width).
double overviewSeekTime(double x, double barWidth, double duration);

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};
// The playhead's head: apex at the middle of the bottom edge, base along the top edge.
std::vector<Point> playheadTriangle(double x, double y, double width, double height);

}  // namespace glimra::timeline_view
