#pragma once

#include <string>

#include "Glimra/render/locked_lru_cache.h"
#include "platform/media/asset_probe.h"

namespace glimra::preview {

// Descriptions of the files previews are built from, kept per version of a file (its path, size
// and modification time): a rebuild after an edit describes the clips it already knows without
// opening them again. Only descriptions are kept, never a failure, which the next look tries
// afresh; the most recently used few dozen stay.
//
// Thread: any (internally locked; the looks themselves run outside the lock).
class PreviewAssetCache {
public:
    // The instance the preview builds share; made on first use, lives as long as the process.
    static PreviewAssetCache& shared();

    // The file's description, from the cache when this version of it was described before.
    media::MediaResult<media::AssetInfo> describe(const std::string& path);
    size_t size() const;

private:
    // One entry per path: the version last described.
    struct Entry {
        media::FileAttributes file;
        media::AssetInfo info;
    };

    render::LockedLruCache<std::string, Entry> entries_{64};
};

}  // namespace glimra::preview
