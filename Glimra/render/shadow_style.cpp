/*
 * Works out the blur, opacity and drop of a panel's shadow for one canvas. The lengths are set for
 * a short side of 1080 and go through canvasLengthScale, while opacity is not scaled.
 * layoutShadowStyle picks between the background's shadow and the fixed panel shadow.
 */
#include "Glimra/render/shadow_style.h"

#include <algorithm>
#include <cmath>

namespace glimra::render {

namespace {

constexpr double kReferenceShortSide = 1080;
constexpr double kPanelBlur = 30;
constexpr double kPanelOpacity = 0.5;
constexpr double kDrop = 8;

double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0;
}

}  // namespace

double canvasLengthScale(model::Size canvas) {
    const double shorter = std::min(canvas.width, canvas.height);
    // Both sides are tested because std::min can hide a NaN side. A 1280 x 720 canvas gives 720 /
    // 1080, so a blur of 30 becomes 20.
    if (!std::isfinite(canvas.width) || !std::isfinite(canvas.height) || !(shorter > 0))
        return 1;
    return shorter / kReferenceShortSide;
}

ShadowStyle panelShadowStyle(model::Size canvas) {
    const double scale = canvasLengthScale(canvas);
    return {kPanelBlur * scale, kPanelOpacity, kDrop * scale};
}

std::optional<ShadowStyle> backgroundShadowStyle(const model::VideoBackground& background, model::Size canvas) {
    if (background.style == model::VideoBackground::BackgroundStyle::none || !background.shadowEnabled)
        return std::nullopt;
    const double scale = canvasLengthScale(canvas);
    // finiteOrZero comes first because std::max and std::clamp can let a NaN through; an infinite
    // opacity thus becomes 0, not 1.
    return ShadowStyle{std::max(finiteOrZero(background.shadowRadius), 0.0) * scale,
                       std::clamp(finiteOrZero(background.shadowOpacity), 0.0, 1.0), kDrop * scale};
}

std::optional<ShadowStyle> layoutShadowStyle(const model::LayoutState& state, const model::VideoLayout& layout,
                                             const model::VideoBackground& background, model::Size canvas) {
    if (state.mode == model::VideoLayout::LayoutMode::fullscreen) {
        // The background's shadow is taken whatever layout.panelShadow says; that setting counts
        // only further down.
        if (std::optional<ShadowStyle> inset = backgroundShadowStyle(background, canvas))
            return inset;
        if (!state.showPiP)
            return std::nullopt;
    }
    if (!layout.panelShadow)
        return std::nullopt;
    return panelShadowStyle(canvas);
}

}  // namespace glimra::render
