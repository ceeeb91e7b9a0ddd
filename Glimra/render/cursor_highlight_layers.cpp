#include "Glimra/render/cursor_highlight_layers.h"

namespace glimra::render {

std::optional<Layer> addCursorHighlightLayers(const std::vector<model::CursorEvent>&,
                                              const model::CursorHighlightConfig&, double, double, double) {
    return std::nullopt;
}

Layer makeClickRippleLayer(graphics::Color, graphics::PointF position, double, double maxRadius) {
    return Layer::make("ripple", {position.x - maxRadius, position.y - maxRadius, 2 * maxRadius, 2 * maxRadius},
                       ShapeContent{});
}

}  // namespace glimra::render
