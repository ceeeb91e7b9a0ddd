/*
 * Pure decisions taken before an export draws a frame: how large a source appears, how large and
 * how fast the output is, and which drawing path it takes. Within decideFlags the later flags are
 * built from the earlier ones, so its assignments must keep their order; the functions share no
 * state.
 */
#include "Glimra/export/export_plan_rules.h"

#include <algorithm>
#include <cmath>

namespace glimra::exporter {

namespace {

// Frame rates above this are exported at 60 frames per second.
constexpr double kHighFrameRateThreshold = 31.0;

}  // namespace

// A quarter turn (a = d = 0, b = 1, c = -1) shows 1920 × 1080 as 1080 × 1920: the width is |-1 ·
// 1080|, the height |1 · 1920|. The translation plays no part.
model::Size displaySize(media::PixelSize naturalSize, const media::AffineTransform& transform) {
    const double w = naturalSize.width;
    const double h = naturalSize.height;
    const double turnedWidth = std::abs(transform.a * w + transform.c * h);
    const double turnedHeight = std::abs(transform.b * w + transform.d * h);
    if (turnedWidth > 0 && turnedHeight > 0)
        return {turnedWidth, turnedHeight};
    return {std::abs(w), std::abs(h)};
}

media::PixelSize qualityBaseSize(model::VideoQuality quality) {
    switch (quality) {
        case model::VideoQuality::hd720:
            return {1280, 720};
        case model::VideoQuality::hd1080:
            return {1920, 1080};
        case model::VideoQuality::uhd4k:
            return {3840, 2160};
    }
    return {1920, 1080};
}

// The threshold itself stays slow: 29.97 and 31 give 1/30 s, 50 gives 1/60 s.
MediaTime frameDurationFor(double nominalFrameRate) {
    return nominalFrameRate > kHighFrameRateThreshold ? MediaTime{1, 60} : MediaTime{1, 30};
}

ExportFlags decideFlags(const model::TimelineProject& project, bool hasSecondaryTrack, bool transitionTrackHoldsClips) {
    ExportFlags flags;
    flags.hasTextOverlays = !project.textOverlays.empty();
    flags.hasPiPSegments = project.pipOverlayEnabled && !project.pipSegments.empty();
    flags.needsCursorHighlight = project.cursorHighlight.enabled && !project.cursorEvents.empty();
    flags.isSplitLayout = project.layout.arrangement == model::Arrangement::sideBySide ||
                          project.layout.arrangement == model::Arrangement::stacked;
    flags.needsOverlayAnimationTool = flags.hasTextOverlays || flags.needsCursorHighlight;
    const bool needsSegments = flags.isSplitLayout || flags.hasPiPSegments || !project.layoutTransitions.empty() ||
                               !project.effectSegments.empty() || project.cinematicFilterId.has_value();
    // Text or a cursor highlight rules the custom path out even for a split layout.
    flags.customMultiTrack = !flags.hasTextOverlays && hasSecondaryTrack && !flags.needsCursorHighlight &&
                             !transitionTrackHoldsClips && needsSegments;
    return flags;
}

}  // namespace glimra::exporter
