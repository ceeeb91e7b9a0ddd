#pragma once

// The drop shadow under a layer's rounded rectangle in a shadow style: the rectangle's mask, black,
// blurred with a standard deviation of half the style's blur and drawn the style's drop lower at
// its opacity times the layer's. Masks are kept per size, corner radius and blur, so a layout that
// stays put blurs once.
//
// Thread: any (internally locked; the lock is not held while a mask is made).

#include <atomic>
#include <tuple>
#include <vector>

#include "Glimra/render/locked_lru_cache.h"
#include "Glimra/render/shadow_style.h"
#include "platform/composition/layer_drawing.h"
#include "platform/graphics/frame.h"
#include "platform/graphics/pixel_types.h"

namespace glimra::render {

class PanelShadowCache {
public:
    static constexpr size_t kCapacity = 8;

    // The pixels a mask reaches past its rectangle on every side: three standard deviations of the
    // blur, whole.
    static int padding(double blur);

    // Adds to `layers` the shadow of the rounded rectangle (top-down pixels) at the opacity, as
    // layers to draw in order over a frame of frameWidth x frameHeight. With `coveredAfter` the
    // caller paints the rectangle opaquely over it next, so the shadow is left out where that
    // hides it.
    void addLayers(std::vector<composition::ClippedLayer>& layers, int frameWidth, int frameHeight,
                   const graphics::RectF& rect, double cornerRadius, double opacity, bool coveredAfter = false,
                   const ShadowStyle& style = {});
    // Masks made so far (for tests).
    int maskCount() const;
    // The mask of a width x height rectangle with the corner radius, blurred as the blur says and
    // padding(blur) pixels larger each way than the rectangle. Beyond the reach of the blur from the
    // corners, rows and columns of a blurred rectangle repeat: a large mask is stretched from a
    // square one of the same radius instead of being blurred afresh, so panels that change size
    // every frame cost a copy each.
    graphics::Frame mask(int width, int height, double cornerRadius, double blur = ShadowStyle{}.blur);

private:
    // Width, height, radius and blur in quarter pixels.
    using Key = std::tuple<int, int, int, int>;
    graphics::Frame mask(const Key& key);

    LockedLruCache<Key, graphics::Frame> masks_{kCapacity};
    // The square masks that larger ones are stretched from, by radius and blur in quarter pixels.
    LockedLruCache<std::tuple<int, int>, graphics::Frame> squares_{kCapacity};
    std::atomic<int> made_{0};
};

}  // namespace glimra::render
