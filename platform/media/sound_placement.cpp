#include "platform/media/sound_placement.h"

namespace glimra::media {

namespace {

// a - b, or the bound on its side where that does not fit.
int64_t difference(int64_t a, int64_t b) {
    int64_t d = 0;
    if (__builtin_sub_overflow(a, b, &d))
        return a > b ? INT64_MAX : INT64_MIN;
    return d;
}

// a + b, or the bound on its side where that does not fit.
int64_t sum(int64_t a, int64_t b) {
    int64_t s = 0;
    if (__builtin_add_overflow(a, b, &s))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return s;
}

}  // namespace

SoundPlacement::SoundPlacement(int64_t pictureEnd, int64_t ticksPerSecond)
    : pictureEnd_(pictureEnd),
      ticksPerSecond_(ticksPerSecond > 0 ? ticksPerSecond : 1),
      jitter_(ticksPerSecond_ * kSoundJitterMilliseconds / 1000) {}

int64_t SoundPlacement::placed(int64_t stamped) const {
    int64_t moved = 0;
    return __builtin_sub_overflow(stamped, shift_, &moved) ? stamped : moved;
}

int64_t SoundPlacement::breakTo(int64_t shift, int64_t end) {
    shiftBefore_ = shift_;
    shift_ = shift;
    breakEnd_ = end;
    return end;
}

int64_t SoundPlacement::follow(int64_t at, int64_t end) {
    const int64_t longestOverlap = ticksPerSecond_ * kLongestOverlapMilliseconds / 1000;
    // Back on the clock from before the last break, where the sound before it ended, soon after it:
    // that break was a stray piece, and the clock holds again after it.
    const int64_t onEarlierClock = sum(at, difference(shift_, shiftBefore_));
    if (shift_ != shiftBefore_ && difference(end, breakEnd_) <= longestOverlap &&
        onEarlierClock >= difference(breakEnd_, jitter_) && onEarlierClock <= sum(end, jitter_)) {
        shift_ = difference(shiftBefore_, difference(end, onEarlierClock));
        shiftBefore_ = shift_;
        return end;
    }
    const int64_t apart = difference(at, end);
    if (apart < 0) {
        if (apart >= -longestOverlap)
            return at;
        steppedBack_ = true;
        return breakTo(sum(shift_, apart), end);
    }
    const bool underPicture = pictureEnd_ >= 0 && at <= sum(pictureEnd_, jitter_);
    const bool shortWithoutPicture = pictureEnd_ < 0 && apart / ticksPerSecond_ < kLongestGapWithoutPictureSeconds;
    if (underPicture || shortWithoutPicture)
        return at;
    return breakTo(sum(shift_, apart), end);
}

}  // namespace glimra::media
