#pragma once

// The decoded pictures of the wallpaper background, one per stored path, so that a frame does not
// decode the picture again. The pictures come from a loader (the project store's background image
// reader); the cache keeps the last four paths asked for.
//
// Thread: any (internally locked; the lock is never held while the loader runs).

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Glimra/render/locked_lru_cache.h"
#include "platform/graphics/frame.h"

namespace glimra::render {

class WallpaperCache {
public:
    // Gives the decoded picture stored at a path relative to the projects folder, or a null frame
    // when there is none. Called on rendering threads.
    using Loader = std::function<graphics::Frame(const std::string& relativePath)>;

    static constexpr size_t kCapacity = 4;

    // The process-wide cache the compositor draws from; it loads through the project store's
    // background image reader until another loader is set.
    static WallpaperCache& shared();
    // The project store's background image reader: a path below the projects folder of the
    // environment's Movies folder.
    static Loader projectStoreLoader();

    WallpaperCache() = default;
    WallpaperCache(const WallpaperCache&) = delete;
    WallpaperCache& operator=(const WallpaperCache&) = delete;

    // Replaces the loader and forgets every picture.
    void setLoader(Loader loader);
    // The picture for the path: from the cache, or loaded once and kept (a null frame when the
    // path is absent or gives nothing). Two threads asking for a new path at once may both load
    // it; the last to finish is kept.
    graphics::Frame picture(const std::optional<std::string>& relativePath);
    // Loader calls so far (for tests).
    int loadCount() const;

private:
    mutable std::mutex mutex_;  // guards the loader, the generation and the count
    Loader loader_;
    LockedLruCache<std::string, graphics::Frame> pictures_{kCapacity};
    int loads_ = 0;
    int generation_ = 0;  // moves on with every new loader, so a load under an old one is not kept
};

}  // namespace glimra::render
