/*
 * Computes the sizes and texts a clip block is drawn with. liveLength gives the seconds between
 * the edges as they stand during a trim, blockWidth turns them into points, and clipLabelFor picks
 * from that width how much text fits.
 */
#include "Glimra/timeline_view/core/clip_block_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Glimra/model/timeline_time.h"

namespace glimra::timeline_view {

double liveLength(const model::TimelineClip& clip, std::optional<ClipResizeEdge> edge, double resizeStartTime,
                  double resizeEndTime) {
    // An empty edge equals neither side, so a clip that is not being trimmed falls through to its
    // stored length.
    if (edge == ClipResizeEdge::right)
        return resizeEndTime - clip.startTime;
    if (edge == ClipResizeEdge::left)
        return clip.endTime - resizeStartTime;
    return clip.endTime - clip.startTime;
}

double blockWidth(double liveLength, double pps) {
    const double width = liveLength * pps;
    return std::isfinite(width) ? std::max(kMinBlockWidth, width) : kMinBlockWidth;
}

ClipLabel clipLabelFor(double blockWidth) {
    // The limits are exclusive, so a block at the minimum width of 40 has no label.
    if (blockWidth > 150)
        return ClipLabel::full;
    if (blockWidth > 80)
        return ClipLabel::name;
    if (blockWidth > 40)
        return ClipLabel::icon;
    return ClipLabel::none;
}

std::string formatClipDuration(double seconds) {
    const double d = model::clampedTimelineTime(seconds);
    const auto whole = static_cast<int>(std::floor(d));
    // Floored, so 59.97 reads "59.9s" and never "60.0s".
    const int tenths = std::clamp(static_cast<int>(std::floor((d - std::floor(d)) * 10)), 0, 9);
    char text[24];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%d.%ds", whole, tenths);
    } else {
        std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
    }
    return text;
}

std::string clipDisplayName(const model::TimelineClip& clip) {
    return std::filesystem::path(clip.sourceURL.path()).stem().string();
}

bool isTrimmed(const model::TimelineClip& clip) {
    return clip.trimStart > 0 || clip.trimEnd > 0;
}

std::optional<SpanX> trimOutline(const model::TimelineClip& clip, std::optional<ClipResizeEdge> edge, double pps) {
    if (!edge || !isTrimmed(clip))
        return std::nullopt;
    // The block starts trimStart into the media, so the outline begins to its left: 2 s trimmed
    // from a 10 s source at 60 points per second gives x -120 and width 600.
    return SpanX{-clip.trimStart * pps, clip.sourceDuration * pps};
}

}  // namespace glimra::timeline_view
