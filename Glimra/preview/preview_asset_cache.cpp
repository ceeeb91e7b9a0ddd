#include "Glimra/preview/preview_asset_cache.h"

namespace glimra::preview {
namespace {

constexpr size_t kMaxEntries = 64;

}  // namespace

PreviewAssetCache& PreviewAssetCache::shared() {
    static PreviewAssetCache cache;
    return cache;
}

media::MediaResult<media::AssetInfo> PreviewAssetCache::describe(const std::string& path) {
    const media::MediaResult<media::FileAttributes> file = media::fileAttributes(path);
    if (file) {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->path == path && it->file == file.value()) {
                entries_.splice(entries_.begin(), entries_, it);
                return it->info;
            }
        }
    }
    media::MediaResult<media::AssetInfo> described = media::probeAsset(path);
    // Kept under the version the look saw: a file rewritten meanwhile is looked at again next time.
    if (!file || !described || !(described.value().file == file.value()))
        return described;
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) { return entry.path == path; });
    entries_.push_front({path, described.value().file, described.value()});
    if (entries_.size() > kMaxEntries)
        entries_.pop_back();
    return described;
}

size_t PreviewAssetCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace glimra::preview
