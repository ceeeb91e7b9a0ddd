#include "platform/media/clock_placer.h"

#include <algorithm>
#include <cstdlib>

#include "platform/media/sound_placement.h"

namespace glimra::media {

namespace {

// Times are kept within this bound (millions of years in microseconds), so that sums of times and
// lengths cannot overflow.
constexpr int64_t kTimeLimit = int64_t{1} << 61;

constexpr int64_t kMicrosecondsPerSecond = 1'000'000;

// Two tracks whose clocks break within this much of each other break at the same place: a muxer
// interleaves the tracks' packets, and a recorder's tracks do not start on the same microsecond.
constexpr int64_t kSamePlaceMicroseconds = 1'000'000;

// In a file without sound nothing tells a still picture from a break: a screen that does not
// change gives no pictures for as long as it rests, and a take of it keeps that time in step with
// the takes beside it. Only a jump longer than a project holds is taken as a break there.
constexpr int64_t kLongestStillPictureSeconds = 12 * 60 * 60;

// No picture is stored more than this many pictures after one shown later than it: H.264 and HEVC
// hold at most 16 pictures for reference, and x264 puts at most 16 B-frames between two others.
constexpr size_t kDeepestReordering = 16;

int64_t limited(int64_t time) {
    return std::clamp(time, -kTimeLimit, kTimeLimit);
}

// Where a packet's decoding stamp puts it, moved by `shift`; none where it has none.
std::optional<int64_t> decoded(const ClockPacket& packet, int64_t shift) {
    return packet.decoded ? std::optional<int64_t>(limited(limited(*packet.decoded) - shift)) : std::nullopt;
}

}  // namespace

ClockPlacer::ClockPlacer(const std::vector<PlacedTrack>& tracks) {
    for (const PlacedTrack& kind : tracks) {
        Track track;
        track.kind = kind;
        track.clock.streamIndex = kind.streamIndex;
        withSound_ = withSound_ || !kind.picture;
        tracks_.push_back(std::move(track));
    }
}

bool ClockPlacer::place(size_t index, const ClockPacket& packet) {
    if (tooManyBreaks_ || index >= tracks_.size())
        return !tooManyBreaks_;
    Track& track = tracks_[index];
    if (track.joining) {
        track.joining->push_back(packet);
        if (track.joining->size() > kDeepestReordering)
            join(track);
        return !tooManyBreaks_;
    }
    const int64_t stamped = limited(packet.stamped);
    const int64_t at = limited(stamped - track.shift);
    const bool back = track.placedAny && stepsBack(track, at, decoded(packet, track.shift));
    const bool ahead = track.placedAny && !back && jumpsAhead(track, at);
    if (ahead && track.kind.picture) {
        // The pictures of the clock before the jump may still come, reordered for coding: the
        // jump is placed once no reordering reaches back to it.
        track.joining = std::vector<ClockPacket>{packet};
        return true;
    }
    if (back || ahead) {
        const int64_t before = track.shift;
        track.shift = sameBreakElsewhere(track, stamped).value_or(stamped - track.end);
        track.clock.steppedBack = track.clock.steppedBack || track.shift < before;
        track.landing = stamped;
        if (!addBreak(track, packet.position, limited(stamped - track.shift)))
            return false;
    }
    put(track, packet, track.shift);
    return true;
}

// Places the pictures held since a jump ahead: those that their clock from before the jump puts
// with the pictures before it (B-frames of the first recording stored after the first picture of
// the second) stay there, and the others follow on from the end of those, the earliest first.
void ClockPlacer::join(Track& track) {
    const std::vector<ClockPacket> held = std::move(*track.joining);
    track.joining.reset();
    const int64_t before = track.shift;
    std::vector<bool> jumped;
    std::optional<int64_t> first;
    for (const ClockPacket& packet : held) {
        const int64_t stamped = limited(packet.stamped);
        jumped.push_back(jumpsAhead(track, limited(stamped - before)));
        if (jumped.back())
            first = first ? std::min(*first, stamped) : stamped;
    }
    for (size_t i = 0; i < held.size(); ++i) {
        if (!jumped[i] || !first)
            put(track, held[i], before);
    }
    if (!first)  // another track's clock went on over the jump meanwhile: the clock holds
        return;
    track.shift = sameBreakElsewhere(track, *first).value_or(*first - track.end);
    track.landing = *first;
    const int64_t landed = limited(*first - track.shift);
    // Readers look shifts up by position: each run of packets on one clock starts a break.
    int64_t running = before;
    for (size_t i = 0; i < held.size(); ++i) {
        const int64_t shift = jumped[i] ? track.shift : before;
        if (shift != running && !addBreak(track, held[i].position, landed, shift))
            return;
        running = shift;
        if (jumped[i])
            put(track, held[i], track.shift);
    }
}

bool ClockPlacer::addBreak(Track& track, int64_t position, int64_t placedFrom) {
    return addBreak(track, position, placedFrom, track.shift);
}

bool ClockPlacer::addBreak(Track& track, int64_t position, int64_t placedFrom, int64_t shift) {
    if (++breaks_ > kMostClockBreaks) {
        tooManyBreaks_ = true;
        return false;
    }
    // Readers look breaks up by the byte they start at and by where they place: neither goes
    // back, even where another track's step places this one a little before its end.
    ClockBreak next{position, shift, placedFrom};
    if (!track.clock.breaks.empty()) {
        next.position = std::max(next.position, track.clock.breaks.back().position);
        next.placedFrom = std::max(next.placedFrom, track.clock.breaks.back().placedFrom);
    }
    track.clock.breaks.push_back(next);
    return true;
}

// Places a packet by `shift`.
void ClockPlacer::put(Track& track, const ClockPacket& packet, int64_t shift) {
    const int64_t at = limited(limited(packet.stamped) - shift);
    const int64_t length = std::clamp<int64_t>(packet.length, 0, kTimeLimit);
    track.end = limited(track.placedAny ? std::max(track.end, at + length) : at + length);
    track.placedAny = true;
    furthestEnd_ = placedAny_ ? std::max(furthestEnd_, track.end) : track.end;
    placedAny_ = true;
    remember(track, at, decoded(packet, shift));
}

// A picture steps back where, in the order pictures are decoded, it comes well before the pictures
// decoded before it: by its decoding stamp where the file stores one, else by its own time against
// the pictures stored further back than any reordering reaches. Pictures stored out of the order
// they are shown (B-frames) are never a step back, however far apart they are.
bool ClockPlacer::stepsBack(const Track& track, int64_t at, std::optional<int64_t> decodedAt) const {
    if (!track.kind.picture)
        return false;
    const int64_t longestOverlap = int64_t{kLongestOverlapMilliseconds} * 1000;
    if (decodedAt && track.decoded)
        return *decodedAt < *track.decoded - longestOverlap;
    return track.settled && at < *track.settled - longestOverlap;
}

// Whether a packet that its clock puts at `at` lands after a stretch in which no track holds
// anything, longer than a gap is kept.
bool ClockPlacer::jumpsAhead(const Track& track, int64_t at) const {
    const int64_t longestGap = withSound_ ? kLongestGapWithoutPictureSeconds : kLongestStillPictureSeconds;
    return at - std::max(furthestEnd_, track.end) > longestGap * kMicrosecondsPerSecond;
}

// The shift of another track that broke where this one does.
std::optional<int64_t> ClockPlacer::sameBreakElsewhere(const Track& track, int64_t stamped) const {
    for (const Track& other : tracks_) {
        if (&other != &track && !other.clock.breaks.empty() &&
            std::abs(other.landing - stamped) <= kSamePlaceMicroseconds) {
            return other.shift;
        }
    }
    return std::nullopt;
}

// Keeps what later pictures are compared with.
void ClockPlacer::remember(Track& track, int64_t at, std::optional<int64_t> decodedAt) {
    if (!track.kind.picture)
        return;
    track.decoded = decodedAt;
    track.recent.push_back(at);
    if (track.recent.size() > kDeepestReordering) {
        track.settled = track.settled ? std::max(*track.settled, track.recent.front()) : track.recent.front();
        track.recent.pop_front();
    }
}

FileClocks ClockPlacer::finish() {
    for (Track& track : tracks_) {
        if (track.joining && !tooManyBreaks_)
            join(track);
    }
    FileClocks clocks;
    clocks.tooManyBreaks = tooManyBreaks_;
    if (tooManyBreaks_)
        return clocks;
    for (const Track& track : tracks_) {
        if (track.clock.breaks.empty())
            continue;
        TrackClock clock = track.clock;
        clock.end = MediaTime{track.end, kMicrosecondsPerSecond};
        clocks.tracks.push_back(std::move(clock));
    }
    return clocks;
}

}  // namespace glimra::media
