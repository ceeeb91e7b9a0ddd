/*
 * Hands out grain noise frames by size. A rectangle is reduced to an integer key, looked up in one
 * process-wide cache, and on a miss the noise is made, counted and stored. The reverse query
 * starts from a frame and reports the noise contrast only if the cache still holds that very
 * frame.
 */
#include "Glimra/render/cinematic_texture_cache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "Glimra/render/grain_noise.h"
#include "Glimra/render/locked_lru_cache.h"

namespace glimra::render {

namespace {

constexpr float kTextureContrast = 1.15f;

using Key = CinematicTextureCache::NoiseCacheKey;

// Never destroyed: render threads may still use it at exit.
struct TextureCache {
    LockedLruCache<Key, graphics::Frame> textures{CinematicTextureCache::kMaxEntries};
    std::atomic<size_t> builds{0};
};

TextureCache& cache() {
    static auto* instance = new TextureCache;
    return *instance;
}

}  // namespace

Key CinematicTextureCache::keyFor(const graphics::RectF& rect) {
    const auto side = [](double length) {
        // The upper limit of 65536 is applied before the cast, because converting a double beyond
        // the range of int is undefined. A side of 10 gives 64, and 100.5 gives 101.
        return static_cast<int>(std::max<double>(kMinimumSide, std::min<double>(std::round(length), 1 << 16)));
    };
    return {side(rect.width), side(rect.height)};
}

graphics::Frame CinematicTextureCache::grainTexture(const graphics::RectF& rect) {
    // x and y do not enter the key, yet a non-finite one still gives a null frame.
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) || !std::isfinite(rect.height)) {
        return {};
    }
    const Key key = keyFor(rect);
    TextureCache& c = cache();
    if (std::optional<graphics::Frame> cached = c.textures.find(key))
        return *cached;
    // Made outside the cache's lock, so two threads that miss the same size together can both
    // build it and both are counted.
    graphics::Frame texture = makeGrainNoise(key.width, key.height, kTextureContrast);
    c.builds.fetch_add(1, std::memory_order_relaxed);
    c.textures.store(key, texture);
    return texture;
}

std::optional<float> CinematicTextureCache::noiseContrastOf(const graphics::Frame& texture) {
    if (!texture)
        return std::nullopt;
    const std::optional<graphics::Frame> cached = cache().textures.find({texture.width(), texture.height()});
    // Equal size is not enough: another frame with the size of a cached one must give nothing.
    if (!cached || cached->pixels() != texture.pixels())
        return std::nullopt;
    return kTextureContrast;
}

size_t CinematicTextureCache::cachedTextureCount() {
    return cache().textures.size();
}

bool CinematicTextureCache::isCached(NoiseCacheKey key) {
    return cache().textures.contains(key);
}

size_t CinematicTextureCache::textureBuildCount() {
    return cache().builds.load();
}

}  // namespace glimra::render
