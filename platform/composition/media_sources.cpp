#include "platform/composition/media_sources.h"

#include <algorithm>
#include <system_error>

namespace glimra::composition {
namespace {

// Enough for the tracks of a rebuilt preview; each idle reader holds its decoder's threads and
// picture memory, so they go after a while.
constexpr size_t kMaxIdleReaders = 6;
constexpr auto kIdleLifetime = std::chrono::seconds(20);
// Output frames kept for reuse per size: what a player renders ahead plus the frame on screen.
constexpr size_t kOutputPoolFrames = 16;
// How long an announced reader is waited for: about a frame on a busy machine, far below what
// opening a decoder and filling its pipeline takes there.
constexpr auto kExpectedWait = std::chrono::milliseconds(250);

}  // namespace

std::optional<MediaSources::FileStamp> MediaSources::stampOf(const std::string& path) {
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(path, error);
    if (error)
        return std::nullopt;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;
    return FileStamp{modified, size};
}

media::MediaResult<std::unique_ptr<media::VideoFrameReader>> MediaSources::openVideo(
    const std::string& path, const media::VideoReaderOptions& options) {
    if (std::unique_ptr<media::VideoFrameReader> reader = takeIdle(path, options))
        return reader;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            const auto now = std::chrono::steady_clock::now();
            if (!expectedLocked(path, options, now))
                break;
            auto until = now + kExpectedWait;
            for (const Expected& expected : expected_) {
                if (expected.path == path && expected.options == options)
                    until = std::min(until, expected.until);
            }
            returned_.wait_until(lock, until);
        }
        if (std::unique_ptr<media::VideoFrameReader> reader = takeIdle(path, options))
            return reader;
    }
    return media::VideoFrameReader::open(path, options);
}

std::shared_ptr<graphics::FramePool> MediaSources::outputPool(int width, int height) {
    std::vector<SharedPool> dropped;
    std::shared_ptr<graphics::FramePool> found;
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    for (auto it = pools_.begin(); it != pools_.end();) {
        if (it->pool->width() == width && it->pool->height() == height) {
            it->lastHandedOut = now;
            found = it->pool;
        } else if (it->pool.use_count() == 1 && now - it->lastHandedOut > kIdleLifetime) {
            dropped.push_back(std::move(*it));
            it = pools_.erase(it);
            continue;
        }
        ++it;
    }
    if (!found) {
        found = std::make_shared<graphics::FramePool>(width, height, kOutputPoolFrames);
        pools_.push_back({found, now});
    }
    return found;
}

void MediaSources::expectVideo(const std::string& path, const media::VideoReaderOptions& options) {
    std::lock_guard lock(mutex_);
    expected_.push_back({path, options, std::chrono::steady_clock::now() + kExpectedWait});
}

bool MediaSources::expectedLocked(const std::string& path, const media::VideoReaderOptions& options,
                                  std::chrono::steady_clock::time_point now) {
    std::erase_if(expected_, [now](const Expected& expected) { return expected.until <= now; });
    return std::any_of(expected_.begin(), expected_.end(),
                       [&](const Expected& expected) { return expected.path == path && expected.options == options; });
}

std::unique_ptr<media::VideoFrameReader> MediaSources::takeIdle(const std::string& path,
                                                                const media::VideoReaderOptions& options) {
    std::vector<IdleReader> expired;
    std::unique_ptr<media::VideoFrameReader> found;
    {
        std::lock_guard lock(mutex_);
        expired = expireLocked(std::chrono::steady_clock::now());
        if (idle_.empty())
            return nullptr;
        const std::optional<FileStamp> stamp = stampOf(path);
        // The most recently returned first: its pictures are the most likely still in memory.
        for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
            if (it->path != path || !(it->options == options))
                continue;
            if (stamp && it->stamp == *stamp) {
                found = std::move(it->reader);
                idle_.erase(std::next(it).base());
                break;
            }
        }
        // Readers of a file that changed since are of no use.
        for (auto it = idle_.begin(); it != idle_.end();) {
            if (it->path == path && !(stamp && it->stamp == *stamp)) {
                expired.push_back(std::move(*it));
                it = idle_.erase(it);
            } else {
                ++it;
            }
        }
    }
    return found;
}

void MediaSources::recycleVideo(const std::string& path, const media::VideoReaderOptions& options,
                                std::unique_ptr<media::VideoFrameReader> reader) {
    if (!reader)
        return;
    const std::optional<FileStamp> stamp = stampOf(path);
    std::vector<IdleReader> dropped;
    {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        // The announcement it answers, if any, is settled whether the reader is kept or not.
        const auto answered = std::find_if(expected_.begin(), expected_.end(), [&](const Expected& expected) {
            return expected.path == path && expected.options == options;
        });
        if (answered != expected_.end())
            expected_.erase(answered);
        dropped = expireLocked(now);
        if (stamp)
            idle_.push_back({path, options, *stamp, now, std::move(reader)});
        while (idle_.size() > kMaxIdleReaders) {
            dropped.push_back(std::move(idle_.front()));
            idle_.erase(idle_.begin());
        }
    }
    returned_.notify_all();
    // Closing decoders joins their threads: done here, outside the lock.
}

size_t MediaSources::idleVideoReaders() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

std::vector<MediaSources::IdleReader> MediaSources::expireLocked(std::chrono::steady_clock::time_point now) {
    std::vector<IdleReader> expired;
    while (!idle_.empty() && now - idle_.front().since > kIdleLifetime) {
        expired.push_back(std::move(idle_.front()));
        idle_.erase(idle_.begin());
    }
    return expired;
}

}  // namespace glimra::composition
