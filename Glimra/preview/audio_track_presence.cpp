/*
 * Finds a file's first audio track without blocking the caller, and remembers which file versions
 * turned out silent. hasAudioTrack posts begin to the context's queue; begin settles the cheap
 * cases (missing file, version cached as silent), and look then opens the file, either answering
 * or arming a timer that leads to another look. The returned handle owns the probe's State, while
 * the posted task and the timer hold only weak pointers, so dropping the handle ends the chain.
 * Every outcome goes through answer, which lets one call through to the callback.
 */
#include "Glimra/preview/audio_track_presence.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

namespace glimra::preview {

namespace {

// Present-day times in nanoseconds exceed what a double holds exactly, so two writes less than
// about a quarter of a microsecond apart can give the same value.
double secondsSince1970(const media::FileAttributes& attributes) {
    return static_cast<double>(attributes.modificationTimeNs) / 1e9;
}

}  // namespace

size_t AudioTrackCacheKeyHash::operator()(const AudioTrackCacheKey& key) const {
    size_t seed = std::hash<std::string>{}(key.path);
    const auto mix = [&seed](size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<double>{}(key.modifiedAt));
    mix(std::hash<uint64_t>{}(key.fileSize));
    return seed;
}

std::optional<AudioTrackCacheKey> audioTrackCacheKey(const std::string& path) {
    const auto attributes = media::fileAttributes(path);
    if (!attributes)
        return std::nullopt;
    // The path is normalised by text alone: "/a/./b/../c.mov" becomes "/a/c.mov", but two symbolic
    // links to one file keep separate keys.
    return AudioTrackCacheKey{std::filesystem::path(path).lexically_normal().string(), secondsSince1970(*attributes),
                              attributes->size};
}

AudioTrackPresenceCache& AudioTrackPresenceCache::shared() {
    // Read on the probes' threads: never destroyed.
    static AudioTrackPresenceCache* const cache = new AudioTrackPresenceCache;
    return *cache;
}

std::optional<bool> AudioTrackPresenceCache::value(const AudioTrackCacheKey& key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    return found->second;
}

void AudioTrackPresenceCache::store(const AudioTrackCacheKey& key, bool hasAudio) {
    std::lock_guard lock(mutex_);
    values_[key] = hasAudio;
}

size_t AudioTrackPresenceCache::size() const {
    std::lock_guard lock(mutex_);
    return values_.size();
}

bool isRecentlyWritten(const std::string& path, Instant now) {
    const auto attributes = media::fileAttributes(path);
    // Unreadable attributes count as recent, which earns the file its retries and keeps a negative
    // verdict out of the cache.
    if (!attributes)
        return true;
    // The comparison is strict: a file modified at 100 s is recent at 109.9 s and settled at 110
    // s.
    return now.unixSeconds() - secondsSince1970(*attributes) < kRecentWriteSeconds;
}

// ---- The probe.

struct AudioTrackProbe::State {
    State(std::string path, int maxAttempts, uint64_t retryDelayMilliseconds, AudioTrackProbeContext context,
          AudioTrackProbeDone done)
        : path(std::move(path)),
          maxAttempts(std::max(1, maxAttempts)),
          retryDelay(std::chrono::milliseconds(retryDelayMilliseconds)),
          context(std::move(context)),
          done(std::move(done)) {}

    std::string path;
    int maxAttempts;
    dispatch::Duration retryDelay;
    AudioTrackProbeContext context;
    AudioTrackProbeDone done;
    // Atomic because isPending may read it from another thread while the queue is answering.
    std::atomic<bool> answered{false};

    // Stays empty when the attributes cannot be read; the cache is then neither asked nor updated.
    std::optional<AudioTrackCacheKey> key;
    bool recent = false;
    int attempts = 1;
    int attempt = 1;
    dispatch::TimerHandle pause;
};

namespace {

using State = AudioTrackProbe::State;

void answer(State& state, std::optional<AudioTrackProbeResult> result) {
    if (state.answered.exchange(true))
        return;
    // Moved into a local so that whatever the callback captured is released once it returns, not
    // when the handle goes. The callback may drop the handle, since the callers hold a shared
    // pointer to the State.
    auto done = std::move(state.done);
    state.done = nullptr;
    done(std::move(result));
}

// The first audio track of the file, or nothing when it cannot be read or has none.
std::optional<AudioTrackProbeResult> lookOnce(State& state) {
    auto asset = state.context.loadAsset(state.path);
    if (!asset)
        return std::nullopt;
    const media::TrackInfo* track = asset->firstTrack(media::TrackKind::Audio);
    if (!track)
        return std::nullopt;
    // Copied before the asset is moved from, because track is a pointer obtained from it.
    media::TrackInfo first = *track;
    return AudioTrackProbeResult{std::move(*asset), std::move(first)};
}

void look(const std::shared_ptr<State>& state) {
    if (state->context.cancel.isCancelled()) {
        answer(*state, std::nullopt);
        return;
    }
    if (auto found = lookOnce(*state)) {
        // A found track is stored even for a recent file; only a negative verdict has to wait
        // until the file settles.
        if (state->key)
            state->context.cache.store(*state->key, true);
        answer(*state, std::move(found));
        return;
    }
    // With 8 attempts and a 120 ms delay, a file that stays silent goes through seven pauses, 840
    // ms in all, before the negative answer.
    if (state->attempt < state->attempts) {
        ++state->attempt;
        state->pause = state->context.dispatcher.scheduleOnce(state->retryDelay, state->context.queue,
                                                              [weak = std::weak_ptr<State>(state)] {
                                                                  // A strong capture would keep the State alive past
                                                                  // its handle, and an abandoned probe would still
                                                                  // answer.
                                                                  const auto alive = weak.lock();
                                                                  if (!alive)
                                                                      return;
                                                                  if (alive->context.cancel.isCancelled())
                                                                      answer(*alive, std::nullopt);
                                                                  else
                                                                      look(alive);
                                                              });
        return;
    }
    if (state->key && !state->recent)
        state->context.cache.store(*state->key, false);
    answer(*state, std::nullopt);
}

void begin(const std::shared_ptr<State>& state) {
    std::error_code error;
    // The error_code overload does not throw; a failed check yields false and is answered like a
    // missing file.
    if (!std::filesystem::exists(state->path, error)) {
        answer(*state, std::nullopt);
        return;
    }
    state->key = audioTrackCacheKey(state->path);
    // An empty optional does not equal false, so an unknown version passes on to a look. So does
    // one cached as true, since the caller needs the track itself.
    if (state->key && state->context.cache.value(*state->key) == false) {
        answer(*state, std::nullopt);
        return;
    }
    state->recent = isRecentlyWritten(state->path, state->context.now());
    state->attempts = state->recent ? state->maxAttempts : 1;
    look(state);
}

}  // namespace

AudioTrackProbe::AudioTrackProbe(std::shared_ptr<State> state) : state_(std::move(state)) {}
AudioTrackProbe::AudioTrackProbe(AudioTrackProbe&&) noexcept = default;
// Assigning over a handle with a probe under way releases that probe's State and so abandons it.
AudioTrackProbe& AudioTrackProbe::operator=(AudioTrackProbe&&) noexcept = default;
AudioTrackProbe::~AudioTrackProbe() = default;

bool AudioTrackProbe::isPending() const {
    // A default-constructed or moved-from handle has no State and is not pending.
    return state_ && !state_->answered.load();
}

AudioTrackProbe hasAudioTrack(const std::string& path, int maxAttempts, uint64_t retryDelayMilliseconds,
                              AudioTrackProbeContext context, AudioTrackProbeDone done) {
    auto state =
        std::make_shared<State>(path, maxAttempts, retryDelayMilliseconds, std::move(context), std::move(done));
    dispatch::Queue& queue = state->context.queue;
    queue.async([weak = std::weak_ptr<State>(state)] {
        if (const auto alive = weak.lock())
            begin(alive);
    });
    return AudioTrackProbe(std::move(state));
}

}  // namespace glimra::preview
