#pragma once

// The grain textures of the live preview: one grey noise frame per frame size, reused by every
// frame of that size.
//
// Thread: any (internally locked). The lock is held only to look up or store, never while a
// texture is made. At most kMaxEntries sizes are kept; the least recently used goes first.

#include <cstddef>
#include <optional>

#include "platform/graphics/frame.h"
#include "platform/graphics/pixel_types.h"

namespace glimra::render {

class CinematicTextureCache {
public:
    struct NoiseCacheKey {
        int width = 0;
        int height = 0;
        bool operator==(const NoiseCacheKey&) const = default;
    };

    static constexpr size_t kMaxEntries = 8;
    static constexpr int kMinimumSide = 64;

    // The size of texture that covers rect: its width and height rounded to the nearest integer
    // (halves away from zero), at least kMinimumSide each. rect must be finite.
    static NoiseCacheKey keyFor(const graphics::RectF& rect);
    // Grey noise of keyFor(rect)'s size, its top-left corner meant to lie on the frame's (0, 0):
    // a frame smaller than the texture takes only the part that overlaps it. The same size always
    // gives the same noise. Null for a rect that is not finite.
    static graphics::Frame grainTexture(const graphics::RectF& rect);
    // The contrast of the noise in texture when it is one that grainTexture handed out and still
    // keeps: GrainNoise with that contrast makes the same pixels, which is faster than reading them.
    // Nothing for any other frame.
    static std::optional<float> noiseContrastOf(const graphics::Frame& texture);

    // Diagnostics for tests.
    static size_t cachedTextureCount();
    static bool isCached(NoiseCacheKey key);
    static size_t textureBuildCount();
};

}  // namespace glimra::render
