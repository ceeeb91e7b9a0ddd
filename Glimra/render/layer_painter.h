#pragma once

// Paints the layers of an export's layer tree with Cairo, each as it stands at one export time:
// what LayerTreeRenderer rasterises once when it prepares a tree, and the parts it draws afresh
// each frame (gradients that animate, particles). Also a plain, whole-tree painter that serves as
// the reference the prepared renderer is checked against.
//
// Thread: any; nothing is shared between calls.

#include <optional>
#include <vector>

#include "Glimra/render/export_layer.h"
#include "platform/graphics/frame.h"
#include "platform/graphics/pixel_types.h"

typedef struct _cairo cairo_t;

namespace glimra::render {

struct PaintContext {
    double time = 0;                         // export time, seconds
    const graphics::Frame* video = nullptr;  // shown in the video layer; null leaves it empty
    double maxRasterWidth = 16384;           // text rasters are held to this size
    double maxRasterHeight = 16384;
    // Leave out what changes with time in a layer's own content (animated gradients, particles, the
    // video): a renderer draws those afresh each frame.
    bool skipAnimatedContent = false;
};

// A uniform scale followed by a move: how a layer's own coordinates land in the output.
struct LayerPlacement {
    double scale = 1;
    double tx = 0;
    double ty = 0;

    // This placement after `inner`: inner's coordinates -> this one's target.
    LayerPlacement after(const LayerPlacement& inner) const {
        return {scale * inner.scale, scale * inner.tx + tx, scale * inner.ty + ty};
    }
    graphics::RectF map(const graphics::RectF& r) const {
        return {scale * r.x + tx, scale * r.y + ty, scale * r.width, scale * r.height};
    }
};
// Where the layer's own coordinates land in its parent's at time t (a negative t: at rest, without
// animations); nothing when its position, scale or size are not finite.
std::optional<LayerPlacement> placementAt(const Layer& layer, double t);

// The layer's bounds (0, 0, width, height), or an empty rectangle for sizes that are not finite
// positive numbers.
graphics::RectF boundsOf(const Layer& layer);

// The rectangle of the layer's own coordinates that painting its body touches (its shadow, its
// own drawing and its first `sublayerCount` sublayers at rest); width 0 when it paints nothing.
graphics::RectF inkBounds(const Layer& layer, size_t sublayerCount);

// Paints the layer's body in its own coordinates: its shadow, background colour, contents picture
// and content, then its first `sublayerCount` sublayers (each placed, faded and blended), all
// clipped to its rounded bounds when it masks to them. Its own placement, opacity and blend are
// left to the caller.
void paintLayerBody(cairo_t* cr, const Layer& layer, size_t sublayerCount, const PaintContext& context);
// Paints the layer in its parent's coordinates: placed, at its opacity, in its blend.
void paintLayer(cairo_t* cr, const Layer& layer, const PaintContext& context);

// The whole tree painted into a new width x height frame (the reference drawing).
graphics::Frame paintLayerTree(const LayerTree& tree, int width, int height, const PaintContext& context);

// Each cell's picture multiplied by the cell's colour (alpha left to the particles); null where a
// cell has no picture.
std::vector<graphics::Frame> tintedCellPictures(const EmitterContent& emitter);
// The particles alive at the context's time, in layer coordinates.
void paintParticles(cairo_t* cr, const EmitterContent& emitter, const std::vector<graphics::Frame>& pictures,
                    double time);
// The gradient at time t over (0, 0, width, height).
void paintGradient(cairo_t* cr, const GradientContent& gradient, double width, double height, double time);

}  // namespace glimra::render
