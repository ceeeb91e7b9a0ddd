#include "Glimra/preview/preview_asset_cache.h"

namespace glimra::preview {

PreviewAssetCache& PreviewAssetCache::shared() {
    // Read on the builders' and exports' threads: never destroyed.
    static PreviewAssetCache* const cache = new PreviewAssetCache;
    return *cache;
}

media::MediaResult<media::AssetInfo> PreviewAssetCache::describe(const std::string& path) {
    const media::MediaResult<media::FileAttributes> file = media::fileAttributes(path);
    if (file) {
        if (std::optional<Entry> known = entries_.find(path); known && known->file == file.value())
            return known->info;
    }
    media::MediaResult<media::AssetInfo> described = media::probeAsset(path);
    // Kept under the version the look saw: a file rewritten meanwhile is looked at again next time.
    if (file && described && described.value().file == file.value())
        entries_.store(path, {file.value(), described.value()});
    return described;
}

size_t PreviewAssetCache::size() const {
    return entries_.size();
}

}  // namespace glimra::preview
