#include "Glimra/render/layer_tree_renderer.h"

#include <algorithm>
#include <utility>

namespace glimra::render {

struct LayerTreeRenderer::Plan {
    LayerTree tree;
    int width = 1;
    int height = 1;
};

LayerTreeRenderer::LayerTreeRenderer(LayerTree tree, int width, int height)
    : plan_(std::make_unique<const Plan>(Plan{std::move(tree), std::max(width, 1), std::max(height, 1)})) {}

LayerTreeRenderer::~LayerTreeRenderer() = default;

int LayerTreeRenderer::width() const {
    return plan_->width;
}

int LayerTreeRenderer::height() const {
    return plan_->height;
}

graphics::Frame LayerTreeRenderer::render(const graphics::Frame& video, double) const {
    return video ? video.clone() : graphics::Frame::allocate(plan_->width, plan_->height);
}

composition::OverlayHook makeOverlayHook(std::shared_ptr<const LayerTreeRenderer> renderer) {
    return [renderer = std::move(renderer)](graphics::Frame& frame, const MediaTime& time) {
        graphics::Frame drawn = renderer->render(frame, time.seconds());
        drawn.setPresentationTime(frame.presentationTime());
        frame = std::move(drawn);
    };
}

void attachLayerTree(composition::VideoComposition& composition, LayerTree tree, int width, int height) {
    auto renderer = std::make_shared<const LayerTreeRenderer>(std::move(tree), width, height);
    composition.renderSize = {renderer->width(), renderer->height()};
    composition.overlay = makeOverlayHook(std::move(renderer));
}

}  // namespace glimra::render
