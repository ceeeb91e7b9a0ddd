#include "platform/media/file_clocks.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/media/ffmpeg_support.h"
#include "platform/media/sound_placement.h"

namespace glimra::media {

namespace {

// The shift of the last break whose `key` is at or before `value`; 0 before the first.
int64_t shiftOfLastBreak(const std::vector<ClockBreak>& breaks, int64_t ClockBreak::*key, int64_t value) {
    int64_t shift = 0;
    for (const ClockBreak& at : breaks) {
        if (at.*key > value)
            break;
        shift = at.shift;
    }
    return shift;
}

}  // namespace

int64_t TrackClock::shiftAt(int64_t position) const {
    return shiftOfLastBreak(breaks, &ClockBreak::position, position);
}

int64_t TrackClock::shiftOfPlaced(int64_t placed) const {
    return shiftOfLastBreak(breaks, &ClockBreak::placedFrom, placed);
}

const TrackClock* FileClocks::track(int streamIndex) const {
    const auto found = std::find_if(tracks.begin(), tracks.end(),
                                    [streamIndex](const TrackClock& t) { return t.streamIndex == streamIndex; });
    return found != tracks.end() ? &*found : nullptr;
}

namespace {

// Times are kept within this bound (millions of years in microseconds), so that sums of times and
// lengths cannot overflow.
constexpr int64_t kTimeLimit = int64_t{1} << 61;

// Two tracks whose clocks break within this much of each other break at the same place: a muxer
// interleaves the tracks' packets, and a recorder's tracks do not start on the same microsecond.
constexpr int64_t kSamePlaceMicroseconds = 1'000'000;

// In a file without sound nothing tells a still picture from a break: a screen that does not
// change gives no pictures for as long as it rests, and a take of it keeps that time in step with
// the takes beside it. Only a jump longer than a project holds is taken as a break there.
constexpr int64_t kLongestStillPictureSeconds = 12 * 60 * 60;

// One track as its packets are placed.
struct Placing {
    const AVStream* stream = nullptr;
    const AVStream* described = nullptr;  // the probed stream, with what its codec tells
    bool picture = false;
    int64_t origin = 0;  // the file's time 0 in the stream's time base
    int64_t shift = 0;
    int64_t end = 0;
    bool placedAny = false;
    int64_t landing = 0;  // where the last break's first packet was stamped
    TrackClock clock;
};

// How long a packet plays, in microseconds: a picture its stated duration, else one frame.
int64_t packetLength(const Placing& track, const AVPacket& packet) {
    if (!track.picture)
        return detail::soundPacketLength(*track.stream, *track.described, packet);
    if (packet.duration > 0)
        return std::clamp<int64_t>(av_rescale_q(packet.duration, track.stream->time_base, detail::kMicroseconds), 0,
                                   kTimeLimit);
    AVRational rate = track.described->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = track.described->r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_rescale(rate.den, detail::kMicroseconds.den, rate.num) : 0;
}

class Placer {
public:
    explicit Placer(std::vector<Placing> tracks) : tracks_(std::move(tracks)) {}

    void place(Placing& track, const AVPacket& packet) {
        const int64_t stamp = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        int64_t relative = 0;
        if (stamp == AV_NOPTS_VALUE || __builtin_sub_overflow(stamp, track.origin, &relative))
            return;
        const int64_t rescaled = av_rescale_q(relative, track.stream->time_base, detail::kMicroseconds);
        const int64_t stamped = rescaled == INT64_MIN ? (relative < 0 ? -kTimeLimit : kTimeLimit)
                                                      : std::clamp(rescaled, -kTimeLimit, kTimeLimit);
        const int64_t length = packetLength(track, packet);
        int64_t at = std::clamp(stamped - track.shift, -kTimeLimit, kTimeLimit);
        if (track.placedAny && breaksAt(track, at)) {
            const int64_t before = track.shift;
            track.shift = sameBreakElsewhere(track, stamped).value_or(stamped - track.end);
            track.clock.steppedBack = track.clock.steppedBack || track.shift < before;
            track.landing = stamped;
            at = stamped - track.shift;
            track.clock.breaks.push_back({packet.pos, track.shift, at});
        }
        track.end = track.placedAny ? std::max(track.end, at + length) : at + length;
        track.placedAny = true;
    }

    std::vector<Placing>& tracks() { return tracks_; }

private:
    // Whether a packet that its clock puts at `at` starts a new clock: a picture stamped well
    // before the pictures before it ended, or a packet of any track after a stretch in which no
    // track holds anything, longer than a gap is kept.
    bool breaksAt(const Placing& track, int64_t at) const {
        const int64_t longestOverlap = int64_t{kLongestOverlapMilliseconds} * 1000;
        if (track.picture && at < track.end - longestOverlap)
            return true;
        int64_t everyEnd = track.end;
        for (const Placing& other : tracks_) {
            if (other.placedAny)
                everyEnd = std::max(everyEnd, other.end);
        }
        const bool withSound = std::any_of(tracks_.begin(), tracks_.end(), [](const Placing& t) { return !t.picture; });
        const int64_t longestGap = withSound ? kLongestGapWithoutPictureSeconds : kLongestStillPictureSeconds;
        return at - everyEnd > longestGap * detail::kMicroseconds.den;
    }

    // The shift of another track that broke where this one does.
    std::optional<int64_t> sameBreakElsewhere(const Placing& track, int64_t stamped) const {
        for (const Placing& other : tracks_) {
            if (&other != &track && !other.clock.breaks.empty() &&
                std::abs(other.landing - stamped) <= kSamePlaceMicroseconds) {
                return other.shift;
            }
        }
        return std::nullopt;
    }

    std::vector<Placing> tracks_;
};

}  // namespace

FileClocks scanFileClocks(const std::string& path, const detail::InputFile& probed) {
    auto scan = detail::InputFile::open(path, false);
    detail::PacketPtr packet(av_packet_alloc());
    if (!scan || !packet)
        return {};
    AVFormatContext* format = scan.value()->format();
    const AVFormatContext* described = probed.format();
    std::vector<Placing> tracks;
    for (unsigned i = 0; i < std::min(format->nb_streams, described->nb_streams); ++i) {
        const AVStream* stream = format->streams[i];
        if (!detail::isTrackStream(described->streams[i])) {
            format->streams[i]->discard = AVDISCARD_ALL;
            continue;
        }
        Placing track;
        track.stream = stream;
        track.described = described->streams[i];
        track.picture = track.described->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        track.origin = probed.originIn(stream->time_base);
        track.clock.streamIndex = static_cast<int>(i);
        tracks.push_back(std::move(track));
    }
    Placer placer(std::move(tracks));
    while (av_read_frame(format, packet.get()) >= 0) {
        for (Placing& track : placer.tracks()) {
            if (track.stream->index == packet->stream_index) {
                placer.place(track, *packet);
                break;
            }
        }
        av_packet_unref(packet.get());
    }
    FileClocks clocks;
    for (Placing& track : placer.tracks()) {
        if (track.clock.breaks.empty())
            continue;
        track.clock.end = detail::toMediaTime(track.end, detail::kMicroseconds);
        clocks.tracks.push_back(std::move(track.clock));
    }
    return clocks;
}

}  // namespace glimra::media
