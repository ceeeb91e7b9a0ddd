#include "platform/media/sound_placement.h"

namespace glimra::media {

SoundPlacement::SoundPlacement(int64_t pictureEnd, int64_t ticksPerSecond)
    : pictureEnd_(pictureEnd), ticksPerSecond_(ticksPerSecond > 0 ? ticksPerSecond : 1) {}

int64_t SoundPlacement::placed(int64_t stamped) const {
    int64_t moved = 0;
    return __builtin_sub_overflow(stamped, shift_, &moved) ? stamped : moved;
}

int64_t SoundPlacement::afterGap(int64_t at, int64_t end) {
    if (at <= end)
        return at;
    const int64_t jitter = ticksPerSecond_ * kSoundJitterMilliseconds / 1000;
    int64_t gap = 0;
    if (__builtin_sub_overflow(at, end, &gap))
        gap = INT64_MAX;
    const bool underPicture = pictureEnd_ >= 0 && at <= pictureEnd_ + jitter;
    const bool shortWithoutPicture = pictureEnd_ < 0 && gap / ticksPerSecond_ < kLongestGapWithoutPictureSeconds;
    if (underPicture || shortWithoutPicture)
        return at;
    if (__builtin_add_overflow(shift_, gap, &shift_))
        shift_ = INT64_MAX;
    return end;
}

}  // namespace glimra::media
