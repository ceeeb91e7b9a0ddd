/*
 * Looks a picture up by its path and, on a miss, calls the loader with no lock held. The
 * generation is read together with the loader and compared after the load, so a picture from a
 * replaced loader does not enter the cache.
 */
#include "Glimra/render/wallpaper_cache.h"

#include "Glimra/model/background_library.h"
#include "Glimra/model/project_folders.h"

namespace glimra::render {

WallpaperCache::Loader WallpaperCache::projectStoreLoader() {
    // Stored paths are resolved inside the projects folder by the project store's reader alone.
    return [](const std::string& relativePath) {
        return model::loadBackgroundImage(model::ProjectFolders::fromEnvironment(), relativePath);
    };
}

WallpaperCache& WallpaperCache::shared() {
    // Read by the renderers' threads: never destroyed.
    static WallpaperCache* const cache = new WallpaperCache;
    static std::once_flag loaderSet;
    std::call_once(loaderSet, [] { cache->setLoader(projectStoreLoader()); });
    return *cache;
}

void WallpaperCache::setLoader(Loader loader) {
    std::lock_guard lock(mutex_);
    loader_ = std::move(loader);
    // Clearing and advancing the generation share one lock: a racing store in picture() either
    // comes first and is cleared, or comes later and is refused.
    pictures_.clear();
    ++generation_;
}

graphics::Frame WallpaperCache::picture(const std::optional<std::string>& relativePath) {
    if (!relativePath)
        return {};
    if (std::optional<graphics::Frame> kept = pictures_.find(*relativePath))
        return *kept;
    Loader loader;
    int generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (!loader_)
            return {};
        loader = loader_;
        generation = generation_;
        ++loads_;
    }
    graphics::Frame loaded = loader(*relativePath);
    std::lock_guard lock(mutex_);
    // If setLoader moved the generation from 1 to 2 during the load, this caller still gets its
    // picture, but it is not kept.
    if (generation == generation_)
        pictures_.store(*relativePath, loaded);
    return loaded;
}

int WallpaperCache::loadCount() const {
    std::lock_guard lock(mutex_);
    return loads_;
}

}  // namespace glimra::render
