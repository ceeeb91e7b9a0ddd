#pragma once

#include <cstdint>
#include <limits>

// Times a sound source by its samples, on the monotonic clock in microseconds. The sound server's
// stamps of an output's monitor that starts late (an output that played nothing holds up to two
// seconds of sound ahead) are off by that much at first and then run faster than the sound until
// they settle, which would leave gaps in continuous sound. Here each piece follows on from the one
// before, from the latest moment its first sample can have been taken: no piece ends after it was
// read. A piece read sooner than that allows moves the clock back to it; pieces all read later for
// a while (a device whose clock runs slower than this machine's) move it on to the earliest of
// them; and a piece read more than a second later than the clock puts it (sound the server left
// out, an output suspended for a while) starts it again there.
//
// Thread: one reader at a time.
namespace glimra::capture {

class SoundClock {
public:
    static constexpr int64_t kLeftOutMicroseconds = 1'000'000;
    static constexpr int64_t kFollowMicroseconds = 5'000'000;  // how long reads are watched for a slower device

    explicit SoundClock(int sampleRate) : sampleRate_(sampleRate) {}

    // The time of the first sample frame of a piece of `frames` read at `readAt`.
    int64_t place(int64_t readAt, int frames);

private:
    int64_t microsecondsOf(int64_t frames) const { return frames * 1'000'000 / sampleRate_; }
    void startWindow(int64_t readAt);

    int sampleRate_;
    bool started_ = false;
    int64_t origin_ = 0;  // when the clock's first sample frame was taken
    int64_t frames_ = 0;  // sample frames placed so far
    // The reads watched since `windowEnd_ - kFollowMicroseconds`: the earliest origin they allow.
    int64_t windowEnd_ = 0;
    int64_t windowEarliest_ = std::numeric_limits<int64_t>::max();
};

}  // namespace glimra::capture
