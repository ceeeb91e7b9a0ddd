/*
 * Repairs a loaded project in place, replacing bad numbers with usable ones. Tracks go first,
 * because the project's length is then taken from the repaired project and becomes the upper limit
 * for the switch points, segments, transitions and overlays. Within a list, values are repaired
 * before sorting, since a NaN key would break the ordering that the sort depends on. The wallpaper
 * check comes last and is the one step that asks the file system.
 */
#include "Glimra/model/project_sanitation.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "Glimra/model/effect_order.h"
#include "Glimra/model/project_folders.h"
#include "Glimra/model/timeline_time.h"

namespace glimra::model {
namespace {

// The latest start that still leaves room for the shortest span before the end of the timeline.
constexpr double kLatestClipStart = kMaxTimelineSeconds - kMinimumSpan;

// `value` limited to lo ... hi when finite, else `fallback` as it is.
double limitedOr(double value, double lo, double hi, double fallback) {
    // The finite check is needed because std::clamp hands NaN back unchanged. Infinity takes the
    // fallback too, not the nearer limit.
    return std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
}

// The order matters: the source length limits both trims and stands in for a broken end, and the
// start must be final before the end is measured from it.
void sanitizeClip(TimelineClip& clip) {
    clip.sourceDuration = std::max(limitedOr(clip.sourceDuration, 0, kMaxTimelineSeconds, kMinimumSpan), kMinimumSpan);
    const double source = clip.sourceDuration;
    clip.startTime = limitedOr(clip.startTime, 0, kLatestClipStart, 0);
    // An end that is not finite becomes the start plus the whole source: start 2 and source 5 give
    // 7. An end before the start is pushed out: start 2 and end 1 give 2.05.
    const double end = limitedOr(clip.endTime, 0, kMaxTimelineSeconds, source + clip.startTime);
    clip.endTime = std::min(std::max(end, clip.startTime + kMinimumSpan), kMaxTimelineSeconds);
    // The two trims together leave at least the shortest span of the source, and the start trim
    // has priority. With a source of 10, a start trim of 8 and an end trim of 5, the start stays 8
    // and the end trim drops to 1.95.
    clip.trimStart = std::min(limitedOr(clip.trimStart, 0, source, 0), std::max(source - kMinimumSpan, 0.0));
    clip.trimEnd =
        std::min(limitedOr(clip.trimEnd, 0, source, 0), std::max(source - clip.trimStart - kMinimumSpan, 0.0));
}

void sanitizeTracks(std::vector<TimelineTrack>& tracks) {
    for (TimelineTrack& track : tracks) {
        track.volume = std::isfinite(track.volume) ? std::clamp(track.volume, 0.0f, 2.0f) : 1.0f;
        for (TimelineClip& clip : track.clips)
            sanitizeClip(clip);
        // Clips that start at the same time keep their stored order.
        std::stable_sort(track.clips.begin(), track.clips.end(),
                         [](const TimelineClip& a, const TimelineClip& b) { return a.startTime < b.startTime; });
    }
}

// A segment's start within 0 ... end, and its end after the start by at least the shortest span.
template <typename Segment>
void sanitizeSpan(Segment& segment, double end) {
    // The start may equal `end`, and the shortest span is then added past it: with `end` 10, a
    // segment stored as 12 ... 15 becomes 10 ... 10.05.
    segment.startTime = limitedOr(segment.startTime, 0, end, 0);
    segment.endTime = std::max(limitedOr(segment.endTime, 0, end, segment.startTime + kMinimumSpan),
                               segment.startTime + kMinimumSpan);
}

template <typename T, typename Key>
void stableSortBy(std::vector<T>& items, Key key) {
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
}

void sanitizeTimedLists(TimelineProject& p, double end) {
    for (SwitchPoint& point : p.switchPoints)
        point.time = limitedOr(point.time, 0, end, 0);
    stableSortBy(p.switchPoints, [](const SwitchPoint& s) { return s.time; });

    for (PiPSegment& segment : p.pipSegments)
        sanitizeSpan(segment, end);
    stableSortBy(p.pipSegments, [](const PiPSegment& s) { return s.startTime; });

    for (EffectSegment& segment : p.effectSegments) {
        sanitizeSpan(segment, end);
        // A missing or negative layer becomes 0, so that each segment has a layer before the
        // effect sort.
        segment.layerOrder = std::max(segment.layerOrder.value_or(0), 0);
    }
    sortInEffectOrder(p.effectSegments);

    for (LayoutTransitionSegment& transition : p.layoutTransitions) {
        transition.time = limitedOr(transition.time, 0, end, 0);
        // A finite duration is held to 3 seconds at most; otherwise the default of the style is
        // used, and the shortest span is the floor in both cases.
        transition.duration =
            std::max(limitedOr(transition.duration, 0, 3.0, defaultDuration(transition.style)), kMinimumSpan);
    }
    stableSortBy(p.layoutTransitions, [](const LayoutTransitionSegment& t) { return t.time; });

    for (TextOverlay& overlay : p.textOverlays) {
        overlay.startTime = limitedOr(overlay.startTime, 0, end, 0);
        overlay.duration = std::max(limitedOr(overlay.duration, 0, end, 3.0), kMinimumSpan);
        // A broken coordinate is replaced on its own, so a good x survives a bad y.
        overlay.position.x = std::clamp(std::isfinite(overlay.position.x) ? overlay.position.x : 0.5, 0.0, 1.0);
        overlay.position.y = std::clamp(std::isfinite(overlay.position.y) ? overlay.position.y : 0.9, 0.0, 1.0);
    }
}

void sanitizeWallpaper(VideoBackground& background, const std::filesystem::path& projectsFolder) {
    if (background.style != VideoBackground::BackgroundStyle::wallpaper)
        return;
    const auto file = resolveStoredPath(background.customImageRelativePath, projectsFolder);
    std::error_code error;
    // With the error code, a failed lookup gives false instead of throwing, so a file that cannot
    // be looked at is treated like one that is gone.
    if (file && std::filesystem::exists(*file, error)) {
        background.customImagePixelWidth = std::max<int64_t>(background.customImagePixelWidth, 0);
        background.customImagePixelHeight = std::max<int64_t>(background.customImagePixelHeight, 0);
        return;
    }
    // The path, name and size are cleared together with the style, so that nothing still refers to
    // the lost image.
    background.style = VideoBackground::BackgroundStyle::none;
    background.customImageRelativePath.reset();
    background.customImageOriginalFilename.reset();
    background.customImagePixelWidth = 0;
    background.customImagePixelHeight = 0;
}

}  // namespace

void sanitizeLoadedProject(TimelineProject& project, const std::filesystem::path& projectsFolder) {
    project.filterIntensity =
        std::isfinite(project.filterIntensity) ? std::clamp(project.filterIntensity, 0.0f, 1.0f) : 1.0f;

    project.captionPresetId.reset();
    project.captionStyleConfig.reset();
    project.captionOverlayOffset = {0, 0};
    project.captionSegments.clear();

    sanitizeTracks(project.tracks);
    // The lower limit keeps the range usable for a project of no length, such as one without
    // clips.
    const double end = std::clamp(project.duration(), kMinimumSpan, kMaxTimelineSeconds);
    sanitizeTimedLists(project, end);
    sanitizeWallpaper(project.background, projectsFolder);
}

}  // namespace glimra::model
