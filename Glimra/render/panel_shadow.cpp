#include "Glimra/render/panel_shadow.h"

#include <algorithm>
#include <cmath>

#include "Glimra/render/bottom_up.h"
#include "platform/composition/layer_drawing.h"
#include "platform/graphics/drawing.h"
#include "platform/graphics/image_ops.h"

namespace glimra::render {

graphics::Frame PanelShadowCache::mask(const Key& key) {
    if (std::optional<graphics::Frame> kept = masks_.find(key))
        return *kept;
    const auto [width, height, radiusQuarters] = key;
    graphics::Frame made = graphics::Frame::allocate(width + 2 * kPadding, height + 2 * kPadding);
    if (!made)
        return made;
    graphics::fillRoundedRect(made, {double(kPadding), double(kPadding), double(width), double(height)},
                              radiusQuarters / 4.0, graphics::Color{0, 0, 0, 1});
    graphics::gaussianBlur(made, kSigma, graphics::EdgeMode::kTransparent);
    ++made_;
    masks_.store(key, made);
    return made;
}

void PanelShadowCache::draw(graphics::Frame& frame, const graphics::RectF& rect, double cornerRadius, double opacity,
                            bool coveredAfter) {
    const int width = static_cast<int>(std::lround(rect.width)), height = static_cast<int>(std::lround(rect.height));
    if (width <= 0 || height <= 0 || !(opacity > 0) || !std::isfinite(cornerRadius))
        return;
    const graphics::Frame shadow = mask({width, height, static_cast<int>(std::lround(cornerRadius * 4))});
    if (!shadow)
        return;
    // The drop is downwards on the canvas: (0, -8) with y up.
    const graphics::PointF drop = offsetFromBottomUp({0, -kDrop});
    const double x = std::round(rect.x) - kPadding + drop.x, y = std::round(rect.y) - kPadding + drop.y;
    const media::AffineTransform place{1, 0, 0, 1, x, y};
    const float alpha = static_cast<float>(opacity) * kAlpha;
    const double left = x, top = y, right = x + shadow.width(), bottom = y + shadow.height();
    // Inside the rectangle less its corners (and a pixel for the antialiased rim) nothing shows.
    const double inset = std::max(cornerRadius, 0.0) + 1;
    const double coreLeft = rect.x + inset, coreTop = rect.y + inset;
    const double coreRight = rect.x + rect.width - inset, coreBottom = rect.y + rect.height - inset;
    if (!coveredAfter || coreRight <= coreLeft || coreBottom <= coreTop) {
        composition::drawLayer(frame, shadow, place, alpha);
        return;
    }
    // The frame around the core, as four bands.
    const composition::LayerClip bands[] = {
        {left, top, right - left, coreTop - top, 0},
        {left, coreBottom, right - left, bottom - coreBottom, 0},
        {left, coreTop, coreLeft - left, coreBottom - coreTop, 0},
        {coreRight, coreTop, right - coreRight, coreBottom - coreTop, 0},
    };
    for (const composition::LayerClip& band : bands)
        composition::drawLayer(frame, shadow, place, alpha, band);
}

int PanelShadowCache::maskCount() const {
    return made_.load();
}

}  // namespace glimra::render
