#include "Glimra/render/export_layer_tree.h"

namespace glimra::render {

LayerTree makeExportLayerTree(const model::VideoBackground&, double width, double height) {
    LayerTree tree{Layer::make("root", {0, 0, width, height})};
    tree.root.sublayers.push_back(Layer::make("video", {0, 0, width, height}, VideoContent{}));
    return tree;
}

LayerTree makeOverlayLayer(const model::VideoBackground& background, const graphics::Frame&, double width,
                           double height, uint32_t) {
    return makeExportLayerTree(background, width, height);
}

graphics::Frame makeNoiseImage(double, double, uint32_t) {
    return {};
}

void attachAnimationTool(composition::VideoComposition&, const model::VideoBackground&, const graphics::Frame&, int,
                         int) {}

}  // namespace glimra::render
