#include "platform/capture/sound_clock.h"

#include <algorithm>

namespace glimra::capture {

int64_t SoundClock::place(int64_t readAt, int frames) {
    const int64_t before = frames_;
    frames_ += std::max(frames, 0);
    // The latest origin this piece allows: it ended when it was read at the latest.
    const int64_t latest = readAt - microsecondsOf(frames_);
    if (!started_ || latest < origin_ || latest - origin_ > kLeftOutMicroseconds) {
        started_ = true;
        origin_ = latest;
        startWindow(readAt);
    } else {
        windowEarliest_ = std::min(windowEarliest_, latest);
        if (readAt >= windowEnd_) {
            origin_ = windowEarliest_;
            startWindow(readAt);
        }
    }
    return origin_ + microsecondsOf(before);
}

void SoundClock::startWindow(int64_t readAt) {
    windowEnd_ = readAt + kFollowMicroseconds;
    windowEarliest_ = std::numeric_limits<int64_t>::max();
}

}  // namespace glimra::capture
