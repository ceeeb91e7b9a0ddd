#pragma once

#include <cstdint>

// Where the pieces of a sound track go on its file's timeline when their timestamps leave a gap.
// The audio reader places decoded blocks by this rule and the probe measures a track's length by
// it, so that what the probe states is what the reader delivers.
//
// A gap is silence of its length where the file's picture goes on over it. A jump that lands past
// the end of the picture, or in a file without picture one longer than kLongestGapWithoutPicture,
// is a break in the track's clock rather than silence: the sound after it follows on from the
// sound before it, and everything later keeps that offset. A step back is the mirror of a jump:
// one of up to kLongestOverlap is sound stamped over the sound before it, whose repeated part is
// left out; a longer one is a break, and the sound after it follows on. A piece that returns to the
// clock from before the last break, within kLongestOverlap of sound after it, follows on by that
// clock again: the break was a stray piece. Breaks that picture and sound meet together, and the
// picture's own, are placed once for the whole file before this rule sees the sound (see
// FileClocks), with the same limits.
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

// The longest step back taken as sound stamped over the sound before it: recorders that mend their
// clock a little stamp sound a few blocks early. A longer step back is a clock set back, and the
// sound after it is not a repeat.
inline constexpr int kLongestOverlapMilliseconds = 500;

class SoundPlacement {
public:
    // Positions are counted in ticks of ticksPerSecond (> 0), the same for every call. pictureEnd:
    // where the file's picture ends, in ticks; negative for a file without picture.
    SoundPlacement(int64_t pictureEnd, int64_t ticksPerSecond);

    // A timestamp (in ticks of the file's timeline) moved by the breaks met so far.
    int64_t placed(int64_t stamped) const;
    // Where a piece goes that placed() puts at `at`, after sound ending at `end`, when the two are
    // further apart than kSoundJitterMilliseconds: `at` where the gap between them is kept or the
    // piece overlaps the sound before it, else `end`, and from now on placed() moves timestamps by
    // the jump or the step.
    int64_t follow(int64_t at, int64_t end);
    // Forgets the breaks met (a reader that seeks meets them again as it reads on), or takes up
    // those that move timestamps by `shift`, as found by reading up to where a seek lands.
    void reset(int64_t shift = 0) { shift_ = shiftBefore_ = shift; }
    // What placed() moves timestamps by, and whether a break back was ever met.
    int64_t shift() const { return shift_; }
    bool steppedBack() const { return steppedBack_; }

private:
    // Starts moving timestamps by `shift` from now on; returns `end`.
    int64_t breakTo(int64_t shift, int64_t end);

    int64_t pictureEnd_;
    int64_t ticksPerSecond_;
    int64_t jitter_;
    int64_t shift_ = 0;
    int64_t shiftBefore_ = 0;  // the shift before the last break
    int64_t breakEnd_ = 0;     // where the sound before the last break ended
    bool steppedBack_ = false;
};

}  // namespace glimra::media
