/*
 * Stops a sound reader that may be blocked waiting for sound: the reader reports its end through a
 * flag under a lock, and the stopping side waits for that flag, ending the stream on the sound
 * server whenever the wait runs out.
 */
#include "platform/capture/sound_read_stop.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include <unistd.h>

#include "platform/audio/pulse_recording_streams.h"
#include "platform/foundation/log.h"

namespace glimra::capture::detail {
namespace {

constexpr std::chrono::milliseconds kServerAnswersWithin{2000};

// The process id and a counter keep names apart across processes and within one, so ending streams
// by name hits only this reader's: "4242-1", then "4242-2".
std::string uniqueStreamName(const std::string& source) {
    static std::atomic<uint64_t> made{0};
    return "Glimra " + source + " " + std::to_string(getpid()) + "-" + std::to_string(++made);
}

}  // namespace

SoundReadStop::SoundReadStop(std::string source) : source_(std::move(source)), streamName_(uniqueStreamName(source_)) {}

void SoundReadStop::readingEnded() {
    {
        const std::lock_guard guard(lock_);
        ended_ = true;
    }
    wake_.notify_all();
}

bool SoundReadStop::waitUntilEnded(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    // The flag stays set, so an end reported before the wait returns true at once.
    return wake_.wait_for(guard, timeout, [this] { return ended_; });
}

// Returns only after readingEnded() was called, however many tries that takes; the warning is
// logged once at most.
void SoundReadStop::endReading() {
    bool told = false;
    // A stream still being opened at the first try is there at a later one, or its reader sees the
    // stop before it reads.
    while (!waitUntilEnded(kReadEndsWithin)) {
        const int ended = audio::endRecordingStreams(streamName_, kServerAnswersWithin);
        if (ended > 0 && !std::exchange(told, true))
            logMessage(LogCategory::warning, "No sound came from the " + source_ +
                                                 " when its recording stopped: its stream was ended on the sound "
                                                 "server");
    }
}

}  // namespace glimra::capture::detail
