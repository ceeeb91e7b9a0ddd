#include "Glimra/render/cinematic_texture_cache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>
#include <mutex>
#include <utility>

#include "Glimra/render/grain_noise.h"

namespace glimra::render {

namespace {

constexpr float kTextureContrast = 1.15f;

using Key = CinematicTextureCache::NoiseCacheKey;

// Most recently used first. Never destroyed: render threads may still use it at exit.
struct TextureCache {
    std::mutex mutex;
    std::list<std::pair<Key, graphics::Frame>> entries;
    std::atomic<size_t> builds{0};
};

TextureCache& cache() {
    static auto* instance = new TextureCache;
    return *instance;
}

}  // namespace

Key CinematicTextureCache::keyFor(const graphics::RectF& rect) {
    const auto side = [](double length) {
        return static_cast<int>(std::max<double>(kMinimumSide, std::min<double>(std::round(length), 1 << 16)));
    };
    return {side(rect.width), side(rect.height)};
}

graphics::Frame CinematicTextureCache::grainTexture(const graphics::RectF& rect) {
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) || !std::isfinite(rect.height)) {
        return {};
    }
    const Key key = keyFor(rect);
    TextureCache& c = cache();
    {
        std::lock_guard lock(c.mutex);
        auto it = std::find_if(c.entries.begin(), c.entries.end(), [&](const auto& e) { return e.first == key; });
        if (it != c.entries.end()) {
            c.entries.splice(c.entries.begin(), c.entries, it);
            return it->second;
        }
    }
    graphics::Frame texture = makeGrainNoise(key.width, key.height, kTextureContrast);
    c.builds.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(c.mutex);
    c.entries.remove_if([&](const auto& e) { return e.first == key; });
    c.entries.emplace_front(key, texture);
    if (c.entries.size() > kMaxEntries)
        c.entries.pop_back();
    return texture;
}

size_t CinematicTextureCache::cachedTextureCount() {
    std::lock_guard lock(cache().mutex);
    return cache().entries.size();
}

bool CinematicTextureCache::isCached(NoiseCacheKey key) {
    std::lock_guard lock(cache().mutex);
    const auto& entries = cache().entries;
    return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
}

size_t CinematicTextureCache::textureBuildCount() {
    return cache().builds.load();
}

}  // namespace glimra::render
