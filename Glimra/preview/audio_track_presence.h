#pragma once

// Whether a media file has sound, and the process-wide memory of the file versions that have none.
//
// Every preview build and every export asks, clip by clip, for the first audio track of the clip's
// file. For a file without sound that would mean opening it again on every rebuild, so the cache
// remembers per version of a file (path, modification time, size) whether it had an audio track,
// and a file known to be silent is answered without opening it. A file written during the last
// 10 s may still be growing: it gets several looks with a pause between them, and a negative answer
// about it is never remembered.
//
// Thread: the cache is safe from any thread (internally locked, the lock is never held while a
// file is read). hasAudioTrack() runs its looks and its answer on the queue it is given; its pauses
// are timers of the given dispatcher, so tests move them on a manual clock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/dispatch/cancellation_token.h"
#include "platform/dispatch/dispatcher.h"
#include "platform/foundation/instant.h"
#include "platform/media/asset_probe.h"

namespace glimra::preview {

// One version of one file.
struct AudioTrackCacheKey {
    std::string path;       // the file's path with "." and ".." resolved by name
    double modifiedAt = 0;  // modification time, seconds since 1970
    uint64_t fileSize = 0;  // bytes

    bool operator==(const AudioTrackCacheKey&) const = default;
};

struct AudioTrackCacheKeyHash {
    size_t operator()(const AudioTrackCacheKey& key) const;
};

// The key of the file as it is now; nothing when its attributes cannot be read (missing file,
// no permission).
std::optional<AudioTrackCacheKey> audioTrackCacheKey(const std::string& path);

// The memory of which file versions had an audio track when they were last looked at. Entries
// are added or overwritten, never removed: a rewritten file has a new key.
class AudioTrackPresenceCache {
public:
    // The instance the preview and the export share; made on first use, lives as long as the
    // process.
    static AudioTrackPresenceCache& shared();

    // True: the version had an audio track at its last look; false: it had none and had settled.
    std::optional<bool> value(const AudioTrackCacheKey& key) const;
    void store(const AudioTrackCacheKey& key, bool hasAudio);
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<AudioTrackCacheKey, bool, AudioTrackCacheKeyHash> values_;
};

// A file written less than this long ago may still be growing.
inline constexpr double kRecentWriteSeconds = 10.0;
// What the preview and the export pass to hasAudioTrack().
inline constexpr int kAudioProbeAttempts = 8;
inline constexpr uint64_t kAudioProbeRetryDelayMilliseconds = 120;

// Whether the file counts as recently written at `now`: its attributes cannot be read, or it was
// modified less than 10 s before `now` (a time in the future counts too).
bool isRecentlyWritten(const std::string& path, Instant now);

// A file with sound: its description and its first audio track (the track to insert from).
struct AudioTrackProbeResult {
    media::AssetInfo asset;
    media::TrackInfo audioTrack;
};

using AudioTrackProbeDone = std::function<void(std::optional<AudioTrackProbeResult>)>;

// Where a probe runs and what it uses. The dispatcher and the queue must outlive the probe's
// answer; the cache must outlive the process's probes (the shared one does).
struct AudioTrackProbeContext {
    dispatch::Dispatcher& dispatcher;
    dispatch::Queue& queue;  // the looks and the answer run here
    dispatch::CancellationToken cancel;
    AudioTrackPresenceCache& cache = AudioTrackPresenceCache::shared();
    // Opens a file and describes it; the media layer's probe unless a test counts or fails the
    // looks.
    std::function<media::MediaResult<media::AssetInfo>(const std::string&)> loadAsset = media::probeAsset;
    // The wall clock the recent-write test compares modification times with.
    std::function<Instant()> now = &Instant::now;
};

// One probe under way. Destroying the handle abandons the probe: its pending look or pause is
// dropped and its answer never comes. Destroy it on the probe's queue to be exact (a look already
// running elsewhere may still answer). Move-only.
class [[nodiscard]] AudioTrackProbe {
public:
    struct State;
    AudioTrackProbe() = default;
    explicit AudioTrackProbe(std::shared_ptr<State> state);
    AudioTrackProbe(AudioTrackProbe&&) noexcept;
    AudioTrackProbe& operator=(AudioTrackProbe&&) noexcept;
    AudioTrackProbe(const AudioTrackProbe&) = delete;
    AudioTrackProbe& operator=(const AudioTrackProbe&) = delete;
    ~AudioTrackProbe();

    // True until the answer has been given or the probe abandoned.
    bool isPending() const;

private:
    std::shared_ptr<State> state_;
};

// Looks for the first audio track of the file at `path` and calls `done` once on the context's
// queue with it, or with nothing when the file is missing, has no audio track, or the probe was
// cancelled. Returns at once; the first look runs as a task on the queue, and the caller keeps the
// returned handle until the answer has come.
//
// A missing file is answered without a look and leaves the cache alone. A settled file that the
// cache knows to be silent is answered without a look. Otherwise a recently written file gets up
// to `maxAttempts` looks (at least 1) with `retryDelayMilliseconds` between two of them, a settled
// one a single look. A found track is remembered as true; a settled file without one as false.
// Cancellation is noticed before each look and when a pause ends, and then nothing is stored.
AudioTrackProbe hasAudioTrack(const std::string& path, int maxAttempts, uint64_t retryDelayMilliseconds,
                              AudioTrackProbeContext context, AudioTrackProbeDone done);

}  // namespace glimra::preview
