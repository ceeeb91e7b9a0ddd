#include "Glimra/export/export_plan_rules.h"

#include <algorithm>
#include <cmath>

#include "Glimra/render/even_render_dimension.h"

namespace glimra::exporter {

namespace {

// Frame rates above this are exported at 60 frames per second.
constexpr double kHighFrameRateThreshold = 31.0;

}  // namespace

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

model::Size plannedRenderSize(model::Size primaryDisplaySize, model::VideoQuality quality,
                              model::CanvasOrientation canvas) {
    const media::PixelSize base = qualityBaseSize(quality);
    const double sourceMaxDim = std::max(primaryDisplaySize.width, primaryDisplaySize.height);
    const double longSide = sourceMaxDim < base.width ? sourceMaxDim : base.width;
    const double shortSide = longSide * base.height / std::max(base.width, 1);
    const bool horizontal = canvas == model::CanvasOrientation::horizontal;
    const double width = horizontal ? longSide : shortSide;
    const double height = horizontal ? shortSide : longSide;
    return {std::max(2.0, render::evenRenderDimension(width)), std::max(2.0, render::evenRenderDimension(height))};
}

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
    flags.customMultiTrack = !flags.hasTextOverlays && hasSecondaryTrack && !flags.needsCursorHighlight &&
                             !transitionTrackHoldsClips && needsSegments;
    return flags;
}

BackgroundInset backgroundInset(const model::VideoBackground& background, model::Size canvas) {
    BackgroundInset inset;
    inset.bgPad = std::min(canvas.width, canvas.height) * background.insetPercent;
    inset.bgCR = background.insetPercent > 0 ? background.cornerRadius : 0;
    inset.videoRect = {{inset.bgPad, inset.bgPad}, {canvas.width - 2 * inset.bgPad, canvas.height - 2 * inset.bgPad}};
    return inset;
}

}  // namespace glimra::exporter
