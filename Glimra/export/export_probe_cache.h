#pragma once

#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "platform/media/asset_probe.h"

// The media descriptions one export reads its files by. Each version of a file (its path, size and
// modification time) is opened once per export, however many clips show it; a failed probe is
// remembered the same way. A file that changes during the export is a new version and is probed
// again.
//
// Thread: one export's thread; not shared.
namespace glimra::exporter {

class ExportProbeCache {
public:
    using Probe = std::function<media::MediaResult<media::AssetInfo>(const std::string& path)>;
    using Attributes = std::function<media::MediaResult<media::FileAttributes>(const std::string& path)>;

    // Empty functions: platform/media's probeAsset and fileAttributes.
    explicit ExportProbeCache(Probe probe = {}, Attributes attributes = {});

    // The file's description, or the probe's error.
    media::MediaResult<media::AssetInfo> probe(const std::string& path);

    // How many times the probe ran.
    int probeCount() const { return probeCount_; }

private:
    using Key = std::tuple<std::string, int64_t, uint64_t>;

    Probe probe_;
    Attributes attributes_;
    std::map<Key, media::MediaResult<media::AssetInfo>> results_;
    int probeCount_ = 0;
};

}  // namespace glimra::exporter
