#include "Glimra/render/wallpaper_cache.h"

namespace glimra::render {

WallpaperCache& WallpaperCache::shared() {
    static WallpaperCache cache;
    return cache;
}

void WallpaperCache::setLoader(Loader loader) {
    std::lock_guard lock(mutex_);
    loader_ = std::move(loader);
    entries_.clear();
    ++generation_;
}

graphics::Frame WallpaperCache::picture(const std::optional<std::string>& relativePath) {
    if (!relativePath)
        return {};
    Loader loader;
    int generation = 0;
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first == *relativePath) {
                entries_.splice(entries_.begin(), entries_, it);
                return it->second;
            }
        }
        if (!loader_)
            return {};
        loader = loader_;
        generation = generation_;
        ++loads_;
    }
    graphics::Frame loaded = loader(*relativePath);
    std::lock_guard lock(mutex_);
    if (generation != generation_)
        return loaded;
    for (const auto& entry : entries_) {
        if (entry.first == *relativePath)
            return entry.second;
    }
    entries_.emplace_front(*relativePath, loaded);
    while (entries_.size() > kCapacity)
        entries_.pop_back();
    return loaded;
}

int WallpaperCache::loadCount() const {
    std::lock_guard lock(mutex_);
    return loads_;
}

}  // namespace glimra::render
