#include "Glimra/render/panel_shadow.h"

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

void PanelShadowCache::draw(graphics::Frame& frame, const graphics::RectF& rect, double cornerRadius, double opacity) {
    const int width = static_cast<int>(std::lround(rect.width)), height = static_cast<int>(std::lround(rect.height));
    if (width <= 0 || height <= 0 || !(opacity > 0) || !std::isfinite(cornerRadius))
        return;
    const graphics::Frame shadow = mask({width, height, static_cast<int>(std::lround(cornerRadius * 4))});
    if (!shadow)
        return;
    // The drop is downwards on the canvas: (0, -8) with y up.
    const graphics::PointF drop = offsetFromBottomUp({0, -kDrop});
    const double x = std::round(rect.x) - kPadding + drop.x, y = std::round(rect.y) - kPadding + drop.y;
    composition::drawLayer(frame, shadow, media::AffineTransform{1, 0, 0, 1, x, y},
                           static_cast<float>(opacity) * kAlpha);
}

int PanelShadowCache::maskCount() const {
    return made_.load();
}

}  // namespace glimra::render
