/*
 * Reads the lengths of a take's movie files and judges whether they are usable. The checks of a
 * single file probe it afresh on each call and share one test of what a usable time is. The length
 * of a whole segment goes through a process-wide cache instead, and joining the cursor events asks
 * for it once per segment. A file that cannot be read is not reported as an error: it becomes
 * false, none, a default length or a file left out.
 */
#include "Glimra/capture/take_file_probes.h"

#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include <sys/stat.h>

#include "platform/media/asset_probe.h"

namespace glimra::capture {
namespace {

constexpr double kLongestTake = 43200;  // seconds: 12 hours

bool fileExists(const std::string& path) {
    struct stat entry {};
    return !path.empty() && stat(path.c_str(), &entry) == 0;
}

const media::TrackInfo* firstVideoTrack(const media::AssetInfo& asset) {
    return asset.firstTrack(media::TrackKind::Video);
}

// Durations of files already read, keyed by path and checked against the file's size and time.
class DurationCache {
public:
    // Read on the probes' threads: lives as long as the process.
    static DurationCache& shared() {
        // Allocated once and not deleted, so a probe thread still running while the process exits
        // does not meet a destroyed cache.
        static DurationCache* const cache = new DurationCache;
        return *cache;
    }

    // The asset duration in seconds; NaN when the file cannot be read.
    double duration(const std::string& path) {
        // Taken before the file is probed: if the file grows in between, the stored attributes no
        // longer match at the next call and it is read again.
        const auto attributes = media::fileAttributes(path);
        if (!attributes)
            return std::numeric_limits<double>::quiet_NaN();
        {
            const std::lock_guard guard(mutex_);
            const auto found = entries_.find(path);
            if (found != entries_.end() && found->second.file == *attributes)
                return found->second.seconds;
        }
        // The lock is not held while the file is read, so a slow read does not hold up lookups of
        // other files. Two threads may then read the same file, and the later store stands.
        const auto asset = media::probeAsset(path);
        const double seconds = asset ? asset->duration.seconds() : std::numeric_limits<double>::quiet_NaN();
        const std::lock_guard guard(mutex_);
        // A failed probe is stored as NaN too, so an unreadable file is not tried again until its
        // attributes change.
        entries_[path] = {*attributes, seconds};
        return seconds;
    }

private:
    struct Entry {
        media::FileAttributes file;
        double seconds = 0;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

}  // namespace

bool isUsableMediaTime(const MediaTime& time) {
    if (!time.isValid())
        return false;
    const double seconds = time.seconds();
    return std::isfinite(seconds) && seconds > 0 && seconds <= kLongestTake;
}

bool isValidVideoFile(const std::string& path) {
    if (!fileExists(path))
        return false;
    const auto asset = media::probeAsset(path);
    if (!asset)
        return false;
    const media::TrackInfo* track = firstVideoTrack(*asset);
    if (track == nullptr)
        return false;
    if (isUsableMediaTime(asset->duration))
        return true;
    // loadValidatedVideoDuration has no such second chance: a file that passes only here gives
    // none there.
    return isUsableMediaTime(track->timeRange().duration);
}

std::optional<double> loadValidatedVideoDuration(const std::string& path) {
    if (!fileExists(path))
        return std::nullopt;
    const auto asset = media::probeAsset(path);
    if (!asset || firstVideoTrack(*asset) == nullptr || !isUsableMediaTime(asset->duration))
        return std::nullopt;
    return asset->duration.seconds();
}

MediaTime resolvedDuration(const std::string& path) {
    const MediaTime fallback{60 * MediaTime::kDefaultTimescale, MediaTime::kDefaultTimescale};
    const auto asset = media::probeAsset(path);
    if (!asset)
        return fallback;
    if (isUsableMediaTime(asset->duration))
        return asset->duration;
    const media::TrackInfo* track = firstVideoTrack(*asset);
    if (track == nullptr)
        return fallback;
    const MediaTime duration = track->timeRange().duration;
    return isUsableMediaTime(duration) ? duration : fallback;
}

double effectiveSegmentDuration(const model::RecordingSegment& segment) {
    const std::pair<const std::optional<model::Url>*, double> files[] = {
        {&segment.primaryURL, segment.primaryTrimStart},
        {&segment.secondaryURL, segment.secondaryTrimStart},
        {&segment.screenURL, segment.screenTrimStart},
    };
    std::optional<double> shortest;
    for (const auto& [url, trimStart] : files) {
        if (!url->has_value())
            continue;
        const double duration = DurationCache::shared().duration((*url)->path());
        const double trim = std::isfinite(trimStart) && trimStart >= 0 ? std::min(trimStart, kLongestTake) : 0;
        // A trim below the duration keeps the candidate above 0. Files of 10, 9.8 and 9.6 s
        // trimmed by 0.5, 0 and 0.4 s leave 9.5, 9.8 and 9.2 s, so the answer is 9.2.
        if (std::isfinite(duration) && duration > 0.0001 && duration <= kLongestTake && trim < duration) {
            const double candidate = duration - trim;
            if (!shortest || candidate < *shortest)
                shortest = candidate;
        }
    }
    return shortest.value_or(0);
}

std::vector<model::CursorEvent> concatenatedCursorEvents(const std::vector<model::RecordingSegment>& segments) {
    std::vector<model::CursorEvent> result;
    double offset = 0;
    for (const model::RecordingSegment& segment : segments) {
        for (model::CursorEvent event : segment.cursorEvents) {
            event.timestamp += offset;
            result.push_back(event);
        }
        // Added after the segment's own events, so the first segment is not moved. With lengths of
        // 9.2 and 5 s, an event at 1 s in the third segment lands at 15.2 s. A segment without a
        // countable file adds 0.
        offset += effectiveSegmentDuration(segment);
    }
    return result;
}

}  // namespace glimra::capture
