#pragma once

#include <cstdint>

// Where the pieces of a sound track go on its file's timeline when their timestamps leave a gap.
// The audio reader places decoded blocks by this rule and the probe measures a track's length by
// it, so that what the probe states is what the reader delivers.
//
// A gap is silence of its length where the file's picture goes on over it. A jump that lands past
// the end of the picture, or in a file without picture one longer than kLongestGapWithoutPicture,
// is a break in the track's clock rather than silence: the sound after it follows on from the
// sound before it, and everything later keeps that offset.
//
// Thread: any (one track per object).
namespace glimra::media {

// Where a piece's timestamp places it and where the sound before it ends may differ by this much
// without a gap or an overlap: containers round their timestamps (Matroska to the millisecond) and
// some recorders stamp sound a few milliseconds early or late, the first block too, so that two
// blocks may be off by twice that from each other.
inline constexpr int kSoundJitterMilliseconds = 10;

// The longest gap kept as silence in a file without picture.
inline constexpr int kLongestGapWithoutPictureSeconds = 60;

class SoundPlacement {
public:
    // Positions are counted in ticks of ticksPerSecond (> 0), the same for every call. pictureEnd:
    // where the file's picture ends, in ticks; negative for a file without picture.
    SoundPlacement(int64_t pictureEnd, int64_t ticksPerSecond);

    // A timestamp (in ticks of the file's timeline) moved by the breaks met so far.
    int64_t placed(int64_t stamped) const;
    // Where a piece goes that placed() puts at `at`, after sound ending at `end`: `at` where the
    // gap between them is kept, else `end`, and from now on placed() moves timestamps by the jump.
    int64_t afterGap(int64_t at, int64_t end);
    // Forgets the breaks met (a reader that seeks meets them again as it reads on).
    void reset() { shift_ = 0; }

private:
    int64_t pictureEnd_;
    int64_t ticksPerSecond_;
    int64_t shift_ = 0;
};

}  // namespace glimra::media
