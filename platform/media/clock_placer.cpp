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
    if (track.kind.picture && packet.key)  // every picture stored before a key picture is shown before it
        show(track, true);
    const int64_t stamped = limited(packet.stamped);
    if (!track.kind.picture) {
        track.stampedEnd = limited(stamped + std::clamp<int64_t>(packet.length, 0, kTimeLimit));
        track.lastPosition = packet.position;
    }
    const int64_t at = limited(stamped - track.shift);
    bool back = track.placedAny && stepsBack(track, at, decoded(packet, track.shift));
    const bool ahead = track.placedAny && !back && jumpsAhead(track, at);
    if (ahead && track.kind.picture) {
        // The pictures of the clock before the jump may still come, reordered for coding: the
        // jump is placed once no reordering reaches back to it.
        track.joining = std::vector<ClockPacket>{packet};
        return true;
    }
    if (!track.kind.picture && track.placedAny && !ahead) {
        if (soundStepsBack(track, at)) {
            back = brokeNear(track, stamped);
            if (!back)
                noteSoundStep(track, packet, stamped);
        } else {
            track.step.reset();
            track.steppedAlone = false;
        }
    }
    if (back || ahead) {
        track.step.reset();
        startBreak(track, stamped, joinedShift(track, stamped, stamped - track.end));
        if (tooManyBreaks_ || !addBreak(track, packet.position, limited(stamped - track.shift)))
            return false;
    }
    put(track, packet, track.shift);
    return true;
}

bool ClockPlacer::follow(size_t index, int64_t length) {
    if (tooManyBreaks_ || index >= tracks_.size())
        return !tooManyBreaks_;
    const Track& track = tracks_[index];
    if (track.kind.picture || !track.stampedEnd)
        return true;
    // The demuxer split it off the packet before it, within whose bytes it is stored.
    ClockPacket packet;
    packet.stamped = *track.stampedEnd;
    packet.length = length;
    packet.position = track.lastPosition;
    return place(index, packet);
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
    startBreak(track, *first, joinedShift(track, *first, *first - track.end));
    if (tooManyBreaks_)
        return;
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

void ClockPlacer::startBreak(Track& track, int64_t stamped, int64_t shift) {
    track.shiftBefore = track.shift;
    track.shift = shift;
    track.clock.steppedBack = track.clock.steppedBack || shift < track.shiftBefore;
    track.landing = stamped;
    track.lastBreaks = track.clock.breaks.size();
    track.placedSince.reset();
}

// The shift of a break that a track meets at `stamped`, where following on from its own end would
// move it by `own`: every track that breaks at the same place moves by one shift, so that picture
// and sound stay together, and that shift is the largest that leaves no track overlapping what it
// held before. Tracks that broke there already, and sound that stepped back there, take it too.
int64_t ClockPlacer::joinedShift(Track& track, int64_t stamped, int64_t own) {
    const auto samePlace = [stamped](int64_t landing) { return std::abs(landing - stamped) <= kSamePlaceMicroseconds; };
    int64_t shift = own;
    for (const Track& other : tracks_) {
        if (&other == &track)
            continue;
        if (!other.clock.breaks.empty() && samePlace(other.landing))
            shift = std::min(shift, other.shift);
        else if (other.step && samePlace(other.step->stamped))
            shift = std::min(shift, limited(other.step->stamped - other.end));
    }
    for (Track& other : tracks_) {
        if (&other == &track)
            continue;
        if (!other.clock.breaks.empty() && samePlace(other.landing)) {
            if (other.shift > shift)
                moveLastBreak(other, shift);
        } else if (other.step && samePlace(other.step->stamped) && !breakSoundStep(other, shift)) {
            break;
        }
    }
    return shift;
}

// Moves what a track placed since its last break by `shift` instead.
void ClockPlacer::moveLastBreak(Track& track, int64_t shift) {
    const int64_t later = track.shift - shift;
    for (size_t i = track.lastBreaks; i < track.clock.breaks.size(); ++i) {
        ClockBreak& at = track.clock.breaks[i];
        at.placedFrom = limited(at.placedFrom + later);
        if (at.shift == track.shift)
            at.shift = shift;
    }
    track.shift = shift;
    track.clock.steppedBack = track.clock.steppedBack || shift < track.shiftBefore;
    if (track.placedSince) {
        track.placedSince = limited(*track.placedSince + later);
        track.end = std::max(track.end, *track.placedSince);
        furthestEnd_ = std::max(furthestEnd_, track.end);
    }
}

// Makes the sound's step back a break by `shift`.
bool ClockPlacer::breakSoundStep(Track& track, int64_t shift) {
    const SoundStep step = *track.step;
    track.step.reset();
    const int64_t later = track.shift - shift;
    startBreak(track, step.stamped, shift);
    if (step.end) {
        track.placedSince = limited(*step.end + later);
        track.end = std::max(track.end, *track.placedSince);
        furthestEnd_ = std::max(furthestEnd_, track.end);
    }
    return addBreak(track, step.position, limited(step.stamped - shift));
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
    const int64_t end = limited(at + length);
    track.end = track.placedAny ? std::max(track.end, end) : end;
    track.placedAny = true;
    furthestEnd_ = placedAny_ ? std::max(furthestEnd_, track.end) : track.end;
    placedAny_ = true;
    if (shift == track.shift && !track.clock.breaks.empty())
        track.placedSince = track.placedSince ? std::max(*track.placedSince, end) : end;
    if (track.step && shift == track.shift)
        track.step->end = track.step->end ? std::max(*track.step->end, end) : end;
    if (!track.kind.picture)
        return;
    track.decoded = decoded(packet, shift);
    if (packet.key)
        show(track, true);
    track.waiting.push_back(at);
    show(track, false);
}

// Shows the earliest of the pictures held back for reordering while more are held than the
// stream reorders, or all of them.
void ClockPlacer::show(Track& track, bool everything) {
    const size_t reordering = std::min(track.kind.reordering, kDeepestReordering);
    while (!track.waiting.empty() && (everything || track.waiting.size() > reordering)) {
        const auto earliest = std::min_element(track.waiting.begin(), track.waiting.end());
        track.shown = track.shown ? std::max(*track.shown, *earliest) : *earliest;
        track.waiting.erase(earliest);
    }
}

// A picture steps back where, in the order pictures are decoded, it comes before the pictures
// decoded before it: by its decoding stamp where the file stores one, else by its own time against
// the pictures a decoder that reorders as deep as the stream says has shown already. Where the
// stream states no rate, only by more than kLongestOverlapMilliseconds. Pictures stored out of the
// order they are shown (B-frames) are never a step back, however far apart they are.
bool ClockPlacer::stepsBack(const Track& track, int64_t at, std::optional<int64_t> decodedAt) const {
    if (!track.kind.picture)
        return false;
    const int64_t slack = track.kind.pictureTime > 0 ? 0 : int64_t{kLongestOverlapMilliseconds} * 1000;
    if (decodedAt && track.decoded)
        return *decodedAt < *track.decoded - slack;
    return track.shown && at < *track.shown - slack;
}

// Whether sound that its clock puts at `at` steps back over the sound before it by more than the
// sound stamped over itself that the sound's own rule keeps (see SoundPlacement).
bool ClockPlacer::soundStepsBack(const Track& track, int64_t at) const {
    return at < track.end - int64_t{kLongestOverlapMilliseconds} * 1000;
}

// Keeps the first of the sound's steps back for a picture's break at the same place; one that meets
// none while its sound runs on past the place is left to the sound's own rule.
void ClockPlacer::noteSoundStep(Track& track, const ClockPacket& packet, int64_t stamped) {
    if (track.steppedAlone)
        return;
    if (!track.step) {
        track.step = SoundStep{packet.position, stamped, std::nullopt};
    } else if (stamped - track.step->stamped > kSamePlaceMicroseconds) {
        track.step.reset();
        track.steppedAlone = true;
    }
}

// Whether a packet that its clock puts at `at` lands after a stretch in which no track holds
// anything, longer than a gap is kept.
bool ClockPlacer::jumpsAhead(const Track& track, int64_t at) const {
    const int64_t longestGap = withSound_ ? kLongestGapWithoutPictureSeconds : kLongestStillPictureSeconds;
    return at - std::max(furthestEnd_, track.end) > longestGap * kMicrosecondsPerSecond;
}

// Whether another track broke where this one is stamped.
bool ClockPlacer::brokeNear(const Track& track, int64_t stamped) const {
    return std::any_of(tracks_.begin(), tracks_.end(), [&](const Track& other) {
        return &other != &track && !other.clock.breaks.empty() &&
               std::abs(other.landing - stamped) <= kSamePlaceMicroseconds;
    });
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
