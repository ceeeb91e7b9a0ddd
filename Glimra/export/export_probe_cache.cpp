#include "Glimra/export/export_probe_cache.h"

#include <utility>

namespace glimra::exporter {

ExportProbeCache::ExportProbeCache(Probe probe, Attributes attributes)
    : probe_(probe ? std::move(probe) : Probe(media::probeAsset)),
      attributes_(attributes ? std::move(attributes) : Attributes(media::fileAttributes)) {}

media::MediaResult<media::AssetInfo> ExportProbeCache::probe(const std::string& path) {
    // A file whose attributes cannot be read (a missing one) is keyed by its path alone.
    const media::MediaResult<media::FileAttributes> attributes = attributes_(path);
    const media::FileAttributes file = attributes ? attributes.value() : media::FileAttributes{};
    const Key key{path, file.modificationTimeNs, file.size};
    if (const auto found = results_.find(key); found != results_.end())
        return found->second;
    ++probeCount_;
    media::MediaResult<media::AssetInfo> result = probe_(path);
    results_.emplace(key, result);
    return result;
}

}  // namespace glimra::exporter
