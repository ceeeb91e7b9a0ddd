#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/media/file_clocks.h"

// The rule that places a file's packets where its clock breaks (see FileClocks), fed one packet at
// a time in file order with its times already in microseconds of the file, so that it costs the
// same whatever the container. Each packet costs a constant amount of work.
//
// Thread: any (one scan per object).
namespace glimra::media {

// A track as the placer sees it: its stream and whether it is a picture.
struct PlacedTrack {
    int streamIndex = -1;
    bool picture = false;
    bool operator==(const PlacedTrack&) const = default;
};

// One packet: when it shows and, where the file stores one, when it is decoded (microseconds of the
// file, within ±2^61), how long it plays and the byte it starts at.
struct ClockPacket {
    int64_t stamped = 0;
    std::optional<int64_t> decoded;
    int64_t length = 0;
    int64_t position = -1;
    bool operator==(const ClockPacket&) const = default;
};

class ClockPlacer {
public:
    explicit ClockPlacer(const std::vector<PlacedTrack>& tracks);

    // Places a packet of tracks[track] (as given to the constructor). Returns false once the file
    // holds more than kMostClockBreaks breaks: it is not placed, and what follows need not be read.
    bool place(size_t track, const ClockPacket& packet);

    // Places what is still held and gives the tracks whose clock breaks, each ending where its
    // placed packets do; tooManyBreaks once place() returned false. Called once, after the last
    // packet.
    FileClocks finish();

private:
    struct Track {
        PlacedTrack kind;
        int64_t shift = 0;
        int64_t end = 0;
        bool placedAny = false;
        int64_t landing = 0;  // where the last break's first packet was stamped
        // The starts of the last kDeepestReordering pictures placed, oldest first, and the latest
        // start of the pictures placed before them: no picture stored after those is shown before.
        std::deque<int64_t> recent;
        std::optional<int64_t> settled;
        std::optional<int64_t> decoded;  // the placed decoding time of the last packet that has one
        // The pictures since a jump ahead, held until no reordering reaches back across it.
        std::optional<std::vector<ClockPacket>> joining;
        TrackClock clock;
    };

    bool stepsBack(const Track& track, int64_t at, std::optional<int64_t> decodedAt) const;
    bool jumpsAhead(const Track& track, int64_t at) const;
    std::optional<int64_t> sameBreakElsewhere(const Track& track, int64_t stamped) const;
    void remember(Track& track, int64_t at, std::optional<int64_t> decodedAt);
    void join(Track& track);
    bool addBreak(Track& track, int64_t position, int64_t placedFrom);
    bool addBreak(Track& track, int64_t position, int64_t placedFrom, int64_t shift);
    void put(Track& track, const ClockPacket& packet, int64_t shift);

    std::vector<Track> tracks_;
    bool withSound_ = false;
    int64_t furthestEnd_ = 0;  // of every track placed so far
    bool placedAny_ = false;
    size_t breaks_ = 0;
    bool tooManyBreaks_ = false;
};

}  // namespace glimra::media
