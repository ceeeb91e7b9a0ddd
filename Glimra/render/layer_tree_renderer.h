#pragma once

// Draws an export's layer tree around each exported video frame. Preparing the tree does once what
// does not change with time: the layers below the first animated one are flattened into one
// picture, and every other still part of the tree (texts, shapes, discs and their shadows) is
// rasterised once into a small picture of its own. Drawing a frame then copies the flattened
// picture, draws the video into the video layer and lays the animated parts and the small pictures
// over it at their values for the frame's time.
//
// Thread: any. The tree is prepared on a thread of its own, started by the constructor, so that an
// export opens its files and sets up its encoder meanwhile; the first render() waits for it. A
// prepared renderer is immutable; render() may run for several frames at once.

#include <future>
#include <memory>

#include "Glimra/render/export_layer.h"
#include "platform/composition/video_composition.h"
#include "platform/graphics/frame.h"

namespace glimra::render {

class LayerTreeRenderer {
public:
    // Starts preparing `tree` for frames of width x height pixels (each side at least 1). Text
    // rasters are held to 4 times the render size; sizes, times and positions that are not finite
    // numbers leave out the layer or value that carries them. Destroying the renderer waits for the
    // preparation to end.
    LayerTreeRenderer(LayerTree tree, int width, int height);
    ~LayerTreeRenderer();
    LayerTreeRenderer(const LayerTreeRenderer&) = delete;
    LayerTreeRenderer& operator=(const LayerTreeRenderer&) = delete;

    int width() const;
    int height() const;

    // A new width x height frame: the tree at export time t (seconds) with `video` shown in the
    // video layer (a null video leaves the layer empty). The video frame is only read.
    graphics::Frame render(const graphics::Frame& video, double t) const;

private:
    struct Plan;
    const Plan& plan() const;

    int width_ = 1;
    int height_ = 1;
    std::shared_future<std::unique_ptr<const Plan>> plan_;
};

// The overlay hook a video composition runs on each exported frame: replaces the frame by the
// renderer's drawing around it at the frame's time.
composition::OverlayHook makeOverlayHook(std::shared_ptr<const LayerTreeRenderer> renderer);

// Prepares the tree for the composition's frames: sets the composition's render size to width x
// height and its overlay hook to the tree drawn around each frame (replacing any earlier hook).
void attachLayerTree(composition::VideoComposition& composition, LayerTree tree, int width, int height);

}  // namespace glimra::render
