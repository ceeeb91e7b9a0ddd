#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/media_time.h"

// Where the pictures and the sound of a file go when the file's clock breaks: two recordings joined
// end to end on clocks hours or days apart, or a recorder that set its picture's clock back. The
// file's packets are read once, in file order, and one rule places every track's:
//
// - A jump ahead that leaves nothing in any track for longer than kLongestGapWithoutPictureSeconds
//   is a break. In a file without sound, whose picture may rest for as long as a screen does not
//   change, only a jump longer than twelve hours is.
// - A picture that, in the order pictures are decoded, comes before the pictures decoded before it
//   is a break in the picture's clock. Decoding order is told by the decoding stamps where the file
//   stores them, else by the pictures' own times against those a decoder has shown already, which
//   holds back as many pictures as the stream's parameter sets say it reorders (all of them before
//   a key picture), so that pictures stored out of the order they are shown (B-frames) never read
//   as a step back, however far apart they are. Where the stream states no rate, only a picture
//   more than kLongestOverlapMilliseconds before those is.
// - After a break a track follows on from where it ended. Two recordings joined end to end break
//   every track at the same place (within a second of each other's stamps), the sound stepping
//   back with the picture too: all of them move by one shift,
//   so that each recording keeps its own sync, the largest that leaves no track overlapping what it
//   held before (the tracks that ended earlier keep a gap of what they lacked).
//
// Sound that carries no timestamp (a transport stream stamps only the first of the frames of sound
// that one of its packets carries) plays on from the sound before it, as the audio reader places
// it: it is placed as if stamped where the sound before it ends, so that a track ends, and the
// tracks after a break follow on, where the reader puts them.
//
// Shorter gaps stay where the timestamps put them: a picture that rests while its sound runs on is
// held, in step with the sound. The sound's own breaks (see SoundPlacement) are placed by the audio
// reader on top of these.
//
// Thread: any (values).
namespace glimra::media {

namespace detail {
class InputFile;
}

// The most breaks a file may hold: more than that many recordings joined end to end is a clock that
// cannot be followed, and the file is refused.
inline constexpr size_t kMostClockBreaks = 10'000;

// From the packet at byte `position` of its track on, the track's timestamps are moved back by
// `shift` microseconds, so that its first packet lands at `placedFrom` (microseconds of the file).
struct ClockBreak {
    int64_t position = 0;
    int64_t shift = 0;
    int64_t placedFrom = 0;
    bool operator==(const ClockBreak&) const = default;
};

// One track's breaks, in file order (their positions and the places they start from never go
// back), and where its placed packets end. Each lookup costs the logarithm of the breaks.
struct TrackClock {
    int streamIndex = -1;
    std::vector<ClockBreak> breaks;
    MediaTime end = MediaTime::invalid();  // of the placed track; invalid when it holds no timed packet
    bool steppedBack = false;              // a break moved timestamps forward: they no longer say where a time lies

    // The shift of the packet at byte `position` (0 before the first break).
    int64_t shiftAt(int64_t position) const;
    // The shift of the placed time `placed` (microseconds), where the track's timestamps only ever
    // jump ahead.
    int64_t shiftOfPlaced(int64_t placed) const;
    bool operator==(const TrackClock&) const = default;
};

// The tracks whose clock breaks; a file whose clocks hold has none.
struct FileClocks {
    std::vector<TrackClock> tracks;
    bool tooManyBreaks = false;  // more than kMostClockBreaks: nothing is placed, and the file is refused

    // The clock of a track, or null where it does not break.
    const TrackClock* track(int streamIndex) const;
    bool operator==(const FileClocks&) const = default;
};

// Reads the packets of the file's picture and sound tracks (not their coded data) once and places
// them. `probed`: the file as opened with its stream information, whose origin is used.
FileClocks scanFileClocks(const std::string& path, const detail::InputFile& probed);

}  // namespace glimra::media
