#include "platform/media/file_clocks.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/media/clock_placer.h"
#include "platform/media/ffmpeg_support.h"
#include "platform/media/h264_picture_size.h"

namespace glimra::media {

namespace {

// The shift of the last break whose `key` is at or before `value`; 0 before the first. The keys
// never go back, so a binary search finds it.
int64_t shiftOfLastBreak(const std::vector<ClockBreak>& breaks, int64_t ClockBreak::*key, int64_t value) {
    const auto after = std::upper_bound(breaks.begin(), breaks.end(), value,
                                        [key](int64_t v, const ClockBreak& at) { return v < at.*key; });
    return after == breaks.begin() ? 0 : std::prev(after)->shift;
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

// A stamp in microseconds of the file; none where the packet has none.
std::optional<int64_t> fileMicroseconds(int64_t stamp, int64_t origin, AVRational timeBase) {
    int64_t relative = 0;
    if (stamp == AV_NOPTS_VALUE || __builtin_sub_overflow(stamp, origin, &relative))
        return std::nullopt;
    const int64_t rescaled = av_rescale_q(relative, timeBase, detail::kMicroseconds);
    return rescaled == INT64_MIN ? (relative < 0 ? -kTimeLimit : kTimeLimit)
                                 : std::clamp(rescaled, -kTimeLimit, kTimeLimit);
}

// One track as its packets are read.
struct Scanned {
    const AVStream* stream = nullptr;
    const AVStream* described = nullptr;  // the probed stream, with what its codec tells
    int64_t origin = 0;                   // the file's time 0 in the stream's time base
};

// How long one picture shows at the rate the stream states, in microseconds; 0 where it states none.
int64_t statedPictureTime(const AVStream& stream) {
    AVRational rate = stream.avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream.r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_rescale(rate.den, detail::kMicroseconds.den, rate.num) : 0;
}

// How long a packet plays, in microseconds: a picture its stated duration, else one frame.
int64_t packetLength(const Scanned& track, const AVPacket& packet) {
    if (track.described->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return detail::soundPacketLength(*track.stream, *track.described, packet);
    if (packet.duration > 0)
        return std::clamp<int64_t>(av_rescale_q(packet.duration, track.stream->time_base, detail::kMicroseconds), 0,
                                   kTimeLimit);
    return statedPictureTime(*track.described);
}

// The packet as the placer takes it; none where it has no time.
std::optional<ClockPacket> clockPacket(const Scanned& track, const AVPacket& packet) {
    const auto presented = fileMicroseconds(packet.pts, track.origin, track.stream->time_base);
    const auto decoded = fileMicroseconds(packet.dts, track.origin, track.stream->time_base);
    if (!presented && !decoded)
        return std::nullopt;
    ClockPacket placed;
    placed.stamped = presented ? *presented : *decoded;
    // Only a file that stores both stamps tells the order of decoding by them.
    placed.decoded = presented ? decoded : std::nullopt;
    placed.length = packetLength(track, packet);
    placed.position = packet.pos;
    placed.key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
    return placed;
}

// How many pictures a decoder holds back to show the stream in order: what its parameter sets
// state, as the decoder that read them while the file was probed took it, and for H.264 as the
// sets read here state it, or what a decoder takes where they state nothing (some muxers' files
// leave the decoder's guess below the stream's true depth). The deepest any stream has where
// neither tells.
size_t statedReordering(const AVStream& stream) {
    const AVCodecParameters& codec = *stream.codecpar;
    size_t depth = static_cast<size_t>(std::clamp(codec.video_delay, 0, int(kDeepestReordering)));
    if (codec.codec_id != AV_CODEC_ID_H264)
        return depth;
    const auto stated = codec.extradata && codec.extradata_size > 0
                            ? h264StatedReordering({codec.extradata, static_cast<size_t>(codec.extradata_size)})
                            : std::nullopt;
    return stated ? std::max<size_t>(depth, std::min<size_t>(*stated, kDeepestReordering)) : kDeepestReordering;
}

}  // namespace

FileClocks scanFileClocks(const std::string& path, const detail::InputFile& probed) {
    auto scan = detail::InputFile::open(path, false);
    detail::PacketPtr packet(av_packet_alloc());
    if (!scan || !packet)
        return {};
    AVFormatContext* format = scan.value()->format();
    const AVFormatContext* described = probed.format();
    std::vector<Scanned> scanned;
    std::vector<PlacedTrack> kinds;
    for (unsigned i = 0; i < std::min(format->nb_streams, described->nb_streams); ++i) {
        const AVStream* stream = format->streams[i];
        if (!detail::isTrackStream(described->streams[i])) {
            format->streams[i]->discard = AVDISCARD_ALL;
            continue;
        }
        scanned.push_back({stream, described->streams[i], probed.originIn(stream->time_base)});
        const bool picture = described->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        kinds.push_back({static_cast<int>(i), picture, picture ? statedReordering(*described->streams[i]) : 0,
                         picture ? statedPictureTime(*described->streams[i]) : 0});
    }
    ClockPlacer placer(kinds);
    bool placing = true;
    while (placing && av_read_frame(format, packet.get()) >= 0) {
        for (size_t i = 0; i < scanned.size(); ++i) {
            if (scanned[i].stream->index != packet->stream_index)
                continue;
            if (const auto placed = clockPacket(scanned[i], *packet))
                placing = placer.place(i, *placed);
            else
                placing = placer.follow(i, packetLength(scanned[i], *packet));
            break;
        }
        av_packet_unref(packet.get());
    }
    return placer.finish();
}

}  // namespace glimra::media
