#pragma once

#include <optional>
#include <string>

#include "Glimra/model/timeline_track.h"
#include "Glimra/timeline_view/core/clip_drag.h"

// How a clip block is drawn: its live length and width, which label fits, the length text, and
// the dashed outline of the source media during a trim. Thread: any.
namespace glimra::timeline_view {

inline constexpr double kMinBlockWidth = 40;
inline constexpr double kHandleWidth = 3;

// Seconds between the live edges: the dragged edge's live time, the other edge's stored one.
double liveLength(const model::TimelineClip& clip, std::optional<ClipResizeEdge> edge, double resizeStartTime,
                  double resizeEndTime);
// max(40, length * pps).
double blockWidth(double liveLength, double pps);

enum class ClipLabel {
    none,  // 40 points or less
    icon,  // the track type's symbol, up to 80 points
    name,  // the file name, up to 150 points
    full,  // name, length and the linked and trimmed badges
};
ClipLabel clipLabelFor(double blockWidth);

// "12.5s" below a minute (tenths truncated), "m:ss" from a minute on; not a time reads "0.0s".
std::string formatClipDuration(double seconds);
// The last path component without its last extension: ".../Take 3.final.mov" gives "Take 3.final".
std::string clipDisplayName(const model::TimelineClip& clip);
bool isTrimmed(const model::TimelineClip& clip);

// x and width, from the block's leading edge, of the whole source media; shown during a trim of a
// clip that has media trimmed off.
struct SpanX {
    double x = 0;
    double width = 0;
    bool operator==(const SpanX&) const = default;
};
std::optional<SpanX> trimOutline(const model::TimelineClip& clip, std::optional<ClipResizeEdge> edge, double pps);

}  // namespace glimra::timeline_view
