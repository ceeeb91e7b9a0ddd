/*
 * Works out how the preview cards look: outline, status mark, header texts and the placing of a
 * picture inside its card. Camera cards can be inactive, so their rules take that flag; the phone
 * and screen cards have rules that depend on recording alone.
 */
#include "Glimra/app/core/preview_card_looks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace glimra::app {

CardOutline cameraCardOutline(bool isActive, bool isRecording) {
    const model::Palette& colors = model::palette();
    if (isActive && isRecording)
        return {colors.accent, 0.5, 2};
    if (isActive)
        return {colors.border, 1, 1};
    return {colors.border, 0.5, 1};
}

CardOutline liveCardOutline(bool isRecording) {
    const model::Palette& colors = model::palette();
    return isRecording ? CardOutline{colors.accent, 0.5, 2} : CardOutline{colors.border, 1, 1};
}

CardStatusMark cameraCardStatusMark(bool isActive, bool isRecording, bool hasVideo) {
    if (isActive && isRecording)
        return CardStatusMark::live;
    return hasVideo ? CardStatusMark::dot : CardStatusMark::none;
}

CardStatusMark liveCardStatusMark(bool isRecording) {
    return isRecording ? CardStatusMark::live : CardStatusMark::dot;
}

std::optional<std::string> frameRateText(double fps) {
    // The negated comparison also rejects NaN, which a plain "fps <= 0" would let through;
    // infinity needs the second test. A rate of 0.5 passes and reads "0 fps".
    if (!(fps > 0) || !std::isfinite(fps))
        return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%lld fps", static_cast<long long>(std::trunc(fps)));
    return std::string(text);
}

std::string screenCardSymbol(const std::optional<capture::ScreenCaptureSource>& source) {
    return source && !source->isDisplay() ? "macwindow" : "display";
}

std::string screenCardTitle(const std::optional<capture::ScreenCaptureSource>& source) {
    return source ? source->displayName() : "Screen";
}

model::Rect aspectFitRect(model::Size content, model::Rect bounds) {
    // Keeps the divisions below from meeting a zero or NaN size.
    if (!(content.width > 0) || !(content.height > 0))
        return bounds;
    // The smaller ratio lets both sides fit: 1600 by 900 in 400 by 400 takes 0.25, giving 400 by
    // 225 with 87.5 free above and below.
    const double scale = std::min(bounds.size.width / content.width, bounds.size.height / content.height);
    const model::Size fitted{content.width * scale, content.height * scale};
    return {{bounds.minX() + (bounds.size.width - fitted.width) / 2,
             bounds.minY() + (bounds.size.height - fitted.height) / 2},
            fitted};
}

}  // namespace glimra::app
