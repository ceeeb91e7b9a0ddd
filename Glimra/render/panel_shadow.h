#pragma once

// The drop shadow under a layer's rounded rectangle: the rectangle's mask, black, blurred with a
// standard deviation of 15 pixels and drawn 8 pixels lower at half the layer's opacity. Masks are
// kept per size and corner radius, so a layout that stays put blurs once.
//
// Thread: any (internally locked; the lock is not held while a mask is made).

#include <atomic>
#include <tuple>
#include <vector>

#include "Glimra/render/locked_lru_cache.h"
#include "platform/composition/layer_drawing.h"
#include "platform/graphics/frame.h"
#include "platform/graphics/pixel_types.h"

namespace glimra::render {

class PanelShadowCache {
public:
    static constexpr float kSigma = 15.0f;
    static constexpr double kDrop = 8.0;  // pixels downwards
    static constexpr float kAlpha = 0.5f;
    static constexpr int kPadding = 45;  // three standard deviations around the rectangle
    static constexpr size_t kCapacity = 8;

    // Adds to `layers` the shadow of the rounded rectangle (top-down pixels) at the opacity, as
    // layers to draw in order over a frame of frameWidth x frameHeight. With `coveredAfter` the
    // caller paints the rectangle opaquely over it next, so the shadow is left out where that
    // hides it.
    void addLayers(std::vector<composition::ClippedLayer>& layers, int frameWidth, int frameHeight,
                   const graphics::RectF& rect, double cornerRadius, double opacity, bool coveredAfter = false);
    // Masks made so far (for tests).
    int maskCount() const;
    // The blurred mask of a width x height rectangle with the corner radius, kPadding pixels larger
    // each way than the rectangle. Beyond the reach of the blur from the corners, rows and columns
    // of a blurred rectangle repeat: a large mask is stretched from a square one of the same radius
    // instead of being blurred afresh, so panels that change size every frame cost a copy each.
    graphics::Frame mask(int width, int height, double cornerRadius);

private:
    using Key = std::tuple<int, int, int>;  // width, height, radius in quarter pixels
    graphics::Frame mask(const Key& key);

    LockedLruCache<Key, graphics::Frame> masks_{kCapacity};
    // The square masks that larger ones are stretched from, by radius in quarter pixels.
    LockedLruCache<int, graphics::Frame> squares_{kCapacity};
    std::atomic<int> made_{0};
};

}  // namespace glimra::render
