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

// No picture stream reorders deeper than this: H.264 and HEVC hold at most 16 pictures for
// reference, and x264 puts at most 16 B-frames between two others.
inline constexpr size_t kDeepestReordering = 16;

// A track as the placer sees it: its stream and whether it is a picture. A picture's reordering is
// how many pictures a decoder holds back to show them in order, as the stream's parameter sets
// state it (at most kDeepestReordering); its picture time how long one picture shows at the rate
// the stream states, in microseconds (0 where it states none).
struct PlacedTrack {
    int streamIndex = -1;
    bool picture = false;
    size_t reordering = kDeepestReordering;
    int64_t pictureTime = 0;
    bool operator==(const PlacedTrack&) const = default;
};

// One packet: when it shows and, where the file stores one, when it is decoded (microseconds of the
// file, within ±2^61), how long it plays, the byte it starts at, and whether decoding may start at
// it (a key picture: no picture stored before it is shown after it).
struct ClockPacket {
    int64_t stamped = 0;
    std::optional<int64_t> decoded;
    int64_t length = 0;
    int64_t position = -1;
    bool key = false;
    bool operator==(const ClockPacket&) const = default;
};

class ClockPlacer {
public:
    explicit ClockPlacer(const std::vector<PlacedTrack>& tracks);

    // Places a packet of tracks[track] (as given to the constructor). Returns false once the file
    // holds more than kMostClockBreaks breaks: it is not placed, and what follows need not be read.
    bool place(size_t track, const ClockPacket& packet);
    // Places a packet of tracks[track] that carries no timestamp, `length` microseconds long: sound
    // plays on from the sound before it, as the audio reader places it, and is placed as if stamped
    // where that sound's stamp ends (a transport stream stamps only the first of the frames of sound
    // that one of its packets carries). A picture's is left to its decoder. Returns as place().
    bool follow(size_t track, int64_t length);

    // Places what is still held and gives the tracks whose clock breaks, each ending where its
    // placed packets do; tooManyBreaks once place() returned false. Called once, after the last
    // packet.
    FileClocks finish();

private:
    // A sound track's step back met where no other track broke: it becomes a break where a picture
    // breaks at the same place, else the sound's own rule places it (see SoundPlacement).
    struct SoundStep {
        int64_t position = 0;
        int64_t stamped = 0;
        std::optional<int64_t> end;  // of the sound put since, by the shift from before it
    };
    struct Track {
        PlacedTrack kind;
        int64_t shift = 0;
        int64_t end = 0;
        bool placedAny = false;
        int64_t landing = 0;                 // where the last break's first packet was stamped
        int64_t shiftBefore = 0;             // the shift before the last break
        size_t lastBreaks = 0;               // where the last break's entries start in clock.breaks
        std::optional<int64_t> placedSince;  // where the packets put since the last break end
        // Pictures: the starts of those a decoder still holds back to show them in order (at most
        // the stream's reordering), and the latest start of those it has shown.
        std::vector<int64_t> waiting;
        std::optional<int64_t> shown;
        std::optional<int64_t> decoded;  // the placed decoding time of the last packet that has one
        // The pictures since a jump ahead, held until no reordering reaches back across it.
        std::optional<std::vector<ClockPacket>> joining;
        // Sound: a step back that may yet meet a picture's break, and whether the sound still runs
        // on a clock it stepped back to alone.
        std::optional<SoundStep> step;
        bool steppedAlone = false;
        // Sound: where the stamp of the last packet and its length end, and the byte it starts at.
        std::optional<int64_t> stampedEnd;
        int64_t lastPosition = -1;
        TrackClock clock;
    };

    bool stepsBack(const Track& track, int64_t at, std::optional<int64_t> decodedAt) const;
    bool jumpsAhead(const Track& track, int64_t at) const;
    bool soundStepsBack(const Track& track, int64_t at) const;
    void noteSoundStep(Track& track, const ClockPacket& packet, int64_t stamped);
    bool brokeNear(const Track& track, int64_t stamped) const;
    int64_t joinedShift(Track& track, int64_t stamped, int64_t own);
    void moveLastBreak(Track& track, int64_t shift);
    bool breakSoundStep(Track& track, int64_t shift);
    void startBreak(Track& track, int64_t stamped, int64_t shift);
    void join(Track& track);
    bool addBreak(Track& track, int64_t position, int64_t placedFrom);
    bool addBreak(Track& track, int64_t position, int64_t placedFrom, int64_t shift);
    void put(Track& track, const ClockPacket& packet, int64_t shift);
    void show(Track& track, bool everything);

    std::vector<Track> tracks_;
    bool withSound_ = false;
    int64_t furthestEnd_ = 0;  // of every track placed so far
    bool placedAny_ = false;
    size_t breaks_ = 0;
    bool tooManyBreaks_ = false;
};

}  // namespace glimra::media
