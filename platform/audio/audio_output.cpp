/*
 * Simulates a sound output by turning clock time into a frame count and asking the render callback
 * for the frames that count is ahead of those already pulled. Pulling happens inside
 * framesPlayed(), on the caller's thread and with the mutex held, so the render callback must not
 * call back into this object.
 */
#include "platform/audio/audio_output.h"

#include <algorithm>
#include <chrono>

namespace glimra::audio {

MemoryAudioOutput::MemoryAudioOutput(const dispatch::Clock& clock, AudioOutputFormat format, bool keepSamples)
    : clock_(clock), format_(format), keepSamples_(keepSamples) {}

bool MemoryAudioOutput::start(RenderCallback render) {
    std::lock_guard lock(mutex_);
    render_ = std::move(render);
    running_ = true;
    paused_ = true;
    playedBeforeResume_ = 0;
    pulled_ = 0;
    return true;
}

void MemoryAudioOutput::stop() {
    std::lock_guard lock(mutex_);
    running_ = false;
    render_ = nullptr;
}

int64_t MemoryAudioOutput::elapsedFramesLocked() const {
    // While paused or stopped, clock time does not count and the banked frames are the answer.
    if (paused_ || !running_)
        return playedBeforeResume_;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.now() - resumedAt_).count();
    // Multiplying before dividing keeps fractions of a second: 250 ms at 48000 Hz is 250'000'000 *
    // 48000 / 1'000'000'000 = 12000 frames.
    return playedBeforeResume_ + elapsed * format_.sampleRate / 1'000'000'000;
}

void MemoryAudioOutput::setPaused(bool paused) {
    std::lock_guard lock(mutex_);
    if (paused == paused_)
        return;
    // Must come before paused_ changes, because the helper reads the old state: pausing banks the
    // stretch just played, resuming keeps the banked count.
    playedBeforeResume_ = elapsedFramesLocked();
    paused_ = paused;
    resumedAt_ = clock_.now();
}

void MemoryAudioOutput::flush() {
    std::lock_guard lock(mutex_);
    playedBeforeResume_ = 0;
    // The total behind framesPulled() and the kept samples survive a flush.
    pulled_ = 0;
    resumedAt_ = clock_.now();
}

int64_t MemoryAudioOutput::framesPlayed() const {
    std::lock_guard lock(mutex_);
    const int64_t played = elapsedFramesLocked();
    // With 12000 frames played and 9600 pulled, the callback is asked for 2400.
    if (render_ && played > pulled_) {
        const int64_t missing = played - pulled_;
        scratch_.resize(static_cast<size_t>(missing) * format_.channels);
        render_(scratch_.data(), static_cast<int>(missing));
        if (keepSamples_)
            samples_.insert(samples_.end(), scratch_.begin(), scratch_.end());
        pulled_ = played;
        totalPulled_ += missing;
    }
    return played;
}

std::vector<float> MemoryAudioOutput::samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

void MemoryAudioOutput::clearSamples() {
    std::lock_guard lock(mutex_);
    samples_.clear();
}

int64_t MemoryAudioOutput::framesPulled() const {
    std::lock_guard lock(mutex_);
    return totalPulled_;
}

}  // namespace glimra::audio
