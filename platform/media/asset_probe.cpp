#include "platform/media/asset_probe.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <sys/stat.h>

#include "platform/media/ffmpeg_support.h"
#include "platform/media/sound_placement.h"

extern "C" {
#include <libavutil/display.h>
}

namespace glimra::media {

std::vector<const TrackInfo*> AssetInfo::tracksOfKind(TrackKind kind) const {
    std::vector<const TrackInfo*> out;
    for (const TrackInfo& t : tracks) {
        if (t.kind == kind)
            out.push_back(&t);
    }
    return out;
}

const TrackInfo* AssetInfo::firstTrack(TrackKind kind) const {
    for (const TrackInfo& t : tracks) {
        if (t.kind == kind)
            return &t;
    }
    return nullptr;
}

MediaResult<FileAttributes> fileAttributes(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return MediaError::FileNotFound;
    FileAttributes attributes;
    attributes.size = static_cast<uint64_t>(st.st_size);
    attributes.modificationTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return attributes;
}

AffineTransform transformFromDisplayMatrix(const int32_t matrix[9], PixelSize size) {
    // Rows are {a, b, u}, {c, d, v}, {tx, ty, w}; a..d and tx, ty are 16.16 fixed point.
    AffineTransform t;
    t.a = matrix[0] / 65536.0;
    t.b = matrix[1] / 65536.0;
    t.c = matrix[3] / 65536.0;
    t.d = matrix[4] / 65536.0;
    t.tx = 0;
    t.ty = 0;
    // Files disagree on whether the stored translation is kept; what viewers show is the turned
    // picture placed at the origin, so derive the translation from the corners.
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    t.bounds(size, minX, minY, maxX, maxY);
    t.tx = -minX;
    t.ty = -minY;
    // Tidy values like 6.1e-17 from cos(90 degrees) so that callers can compare exactly.
    for (double* v : {&t.a, &t.b, &t.c, &t.d, &t.tx, &t.ty}) {
        const double rounded = std::round(*v * 65536.0) / 65536.0;
        *v = rounded == 0 ? 0 : rounded;
    }
    return t;
}

void displayMatrixFromTransform(const AffineTransform& t, int32_t matrix[9]) {
    auto fixed16 = [](double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); };
    matrix[0] = fixed16(t.a);
    matrix[1] = fixed16(t.b);
    matrix[2] = 0;
    matrix[3] = fixed16(t.c);
    matrix[4] = fixed16(t.d);
    matrix[5] = 0;
    matrix[6] = fixed16(t.tx);
    matrix[7] = fixed16(t.ty);
    matrix[8] = 1 << 30;
}

namespace {

// Files up to this size are read whole for the end of their data; of larger ones only this much
// of their end.
constexpr int64_t kTailBytes = int64_t{8} << 20;
// The data may end this much before the stated length without the file counting as cut short: the
// last packets of a stream often carry no duration of their own.
const MediaTime kEndSlack{1, 2};

// Sound and picture, not cover art (a one-picture video stream) nor subtitles and data.
bool isTrackStream(const AVStream* stream) {
    const AVMediaType type = stream->codecpar->codec_type;
    return (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) &&
           !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// Where the data of each track ends, as times of the file.
struct DataEnds {
    std::map<int, MediaTime> tracks;  // by stream index
    MediaTime end = MediaTime::invalid();
};

// From the packets of the file's last kTailBytes, read with a second demuxer of the same file.
DataEnds readDataEnds(const std::string& path, const detail::InputFile& probed) {
    DataEnds ends;
    auto scan = detail::InputFile::open(path, false);
    detail::PacketPtr packet(av_packet_alloc());
    if (!scan || !packet)
        return ends;
    AVFormatContext* format = scan.value()->format();
    const int64_t size = avio_size(format->pb);
    if (size > kTailBytes && avio_tell(format->pb) < size - kTailBytes)
        avio_seek(format->pb, size - kTailBytes, SEEK_SET);
    const AVFormatContext* described = probed.format();
    while (av_read_frame(format, packet.get()) >= 0) {
        const int index = packet->stream_index;
        const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (index >= 0 && unsigned(index) < std::min(format->nb_streams, described->nb_streams) &&
            isTrackStream(described->streams[index]) && at != AV_NOPTS_VALUE) {
            const MediaTime end =
                probed.fileTime(at + std::max<int64_t>(packet->duration, 0), format->streams[index]->time_base);
            MediaTime& track = ends.tracks[index];
            track = maxTime(track, end);
            ends.end = maxTime(ends.end, end);
        }
        av_packet_unref(packet.get());
    }
    return ends;
}

// Per track (by stream index), the time of its earliest packet whose bytes lie past the end of the
// file, by the file's index (a movie file indexes every packet, also when its data was cut off).
// Tracks that the cut leaves whole are not in it.
std::map<int, MediaTime> indexedTrackCuts(const detail::InputFile& input, int64_t fileSize) {
    std::map<int, MediaTime> cuts;
    const AVFormatContext* format = input.format();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        if (!isTrackStream(stream))
            continue;
        const int count = avformat_index_get_entries_count(stream);
        for (int entry = 0; entry < count; ++entry) {
            const AVIndexEntry* indexed = avformat_index_get_entry(stream, entry);
            if (indexed->pos + std::max(indexed->size, 0) <= fileSize)
                continue;
            const MediaTime cut = input.fileTime(indexed->timestamp, stream->time_base);
            if (cut.isValid())
                cuts[static_cast<int>(i)] = cut;
            break;
        }
    }
    return cuts;
}

// Where a file cut short can be read to: as far as its furthest track, each track to its own cut and
// the others to their stated ends (a movie in fragments holds a fragment's sound after its pictures,
// so a cut may leave pictures that have no sound beside them); invalid when the index shows no cut.
MediaTime indexedDataEnd(const AssetInfo& info, const std::map<int, MediaTime>& cuts) {
    if (cuts.empty())
        return MediaTime::invalid();
    MediaTime end = MediaTime::invalid();
    for (const TrackInfo& track : info.tracks) {
        const auto cut = cuts.find(track.streamIndex);
        end = maxTime(end, cut != cuts.end()          ? cut->second
                           : track.duration.isValid() ? track.start + track.duration
                                                      : MediaTime::invalid());
    }
    return end;
}

// Finds the length from the data where the header states none, and where the data ends before
// the stated length makes that end the file's length.
void measureData(AssetInfo& info, const detail::InputFile& input) {
    const int64_t size = avio_size(input.format()->pb);
    // Matroska states its length before the data, and a recording cut short keeps it; where it
    // states none, the length worked out from the bit rate is a guess that its data can replace.
    const bool statedAhead = info.containerFormat.starts_with("matroska");
    const bool guessed = input.format()->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    const bool stated = info.duration.isValid() && info.duration > MediaTime::zero() && !(statedAhead && guessed);
    const std::map<int, MediaTime> cuts = size > 0 ? indexedTrackCuts(input, size) : std::map<int, MediaTime>{};
    MediaTime end = indexedDataEnd(info, cuts);
    if (!end.isValid() && (!stated || statedAhead)) {
        const DataEnds ends = readDataEnds(info.path, input);
        if (!stated) {
            if (!ends.end.isValid())
                return;
            info.duration = ends.end;
            for (TrackInfo& track : info.tracks)
                if (ends.tracks.contains(track.streamIndex))
                    track.duration = ends.tracks.at(track.streamIndex) - track.start;
            return;
        }
        if (ends.end.isValid() && ends.end + kEndSlack < info.duration)
            end = ends.end;
        // A track whose last packets end well before the length it was given (the file's, where it
        // states none of its own) ends with them.
        for (TrackInfo& track : info.tracks) {
            const auto seen = ends.tracks.find(track.streamIndex);
            if (seen != ends.tracks.end() && track.duration.isValid() &&
                seen->second + kEndSlack < track.start + track.duration) {
                track.duration = maxTime(seen->second - track.start, MediaTime::zero());
            }
        }
    }
    if (!stated || !end.isValid())
        return;
    if (end < info.duration) {
        info.statedDuration = info.duration;
        info.duration = maxTime(end, MediaTime::zero());
    }
    // A track ends at its own cut, and none plays past the file's end.
    for (TrackInfo& track : info.tracks) {
        const auto cut = cuts.find(track.streamIndex);
        const MediaTime readable = maxTime(
            (cut != cuts.end() ? minTime(cut->second, info.duration) : info.duration) - track.start, MediaTime::zero());
        track.duration = track.duration.isValid() ? minTime(track.duration, readable) : readable;
    }
}

// Where the file's pictures end: the furthest end of its video tracks; invalid without any.
MediaTime furthestPictureEnd(const AssetInfo& info) {
    MediaTime end = MediaTime::invalid();
    for (const TrackInfo* track : info.tracksOfKind(TrackKind::Video)) {
        if (track->duration.isValid())
            end = maxTime(end, track->start + track->duration);
    }
    return end;
}

constexpr AVRational kMicroseconds{1, 1000000};

// The longest sound a packet is taken to hold where its coded length cannot be worked out: some
// containers give the packet before a gap the gap's length.
constexpr int64_t kLongestSoundPacketMicroseconds = 1000000;

// How long a packet of sound plays, in microseconds: from its coded samples where the codec tells,
// else from its stated duration, bounded.
// `described`: the stream as the probe found it, with what its codec tells.
int64_t soundPacketLength(const AVStream& stream, const AVStream& described, const AVPacket& packet) {
    const AVCodecParameters& codec = *described.codecpar;
    const int samples = av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(&codec), packet.size);
    if (samples > 0 && codec.sample_rate > 0)
        return av_rescale(samples, kMicroseconds.den, codec.sample_rate);
    const int64_t stated = av_rescale_q(std::max<int64_t>(packet.duration, 0), stream.time_base, kMicroseconds);
    return std::min(stated, kLongestSoundPacketMicroseconds);
}

// Where a sound track's packets end once placed as the audio reader places its sound (see
// SoundPlacement), read from the whole file; invalid when none can be read.
MediaTime placedSoundEnd(const std::string& path, const detail::InputFile& probed, int streamIndex,
                         const MediaTime& pictureEnd) {
    auto scan = detail::InputFile::open(path, false);
    detail::PacketPtr packet(av_packet_alloc());
    if (!scan || !packet)
        return MediaTime::invalid();
    AVFormatContext* format = scan.value()->format();
    if (streamIndex >= static_cast<int>(std::min(format->nb_streams, probed.format()->nb_streams)))
        return MediaTime::invalid();
    const AVStream* described = probed.format()->streams[streamIndex];
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVRational timeBase = format->streams[streamIndex]->time_base;
    const int64_t origin = probed.originIn(timeBase);
    SoundPlacement placement(
        pictureEnd.isValid() ? av_rescale_q(pictureEnd.value, {1, pictureEnd.timescale}, kMicroseconds) : -1,
        kMicroseconds.den);
    const int64_t jitter = int64_t{kMicroseconds.den} * kSoundJitterMilliseconds / 1000;
    bool placedAny = false;
    int64_t end = 0;  // microseconds of the file
    while (av_read_frame(format, packet.get()) >= 0) {
        const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        int64_t relative = 0;
        if (packet->stream_index == streamIndex && stamp != AV_NOPTS_VALUE &&
            !__builtin_sub_overflow(stamp, origin, &relative)) {
            const int64_t length = soundPacketLength(*format->streams[streamIndex], *described, *packet);
            int64_t at = placement.placed(av_rescale_q(relative, timeBase, kMicroseconds));
            // The reader starts from the file's time 0, and then from the end of what it placed.
            const int64_t before = placedAny ? end : 0;
            if (at > before + jitter)
                at = placement.afterGap(at, before);
            end = placedAny ? std::max(end, at + length) : at + length;
            placedAny = true;
        }
        av_packet_unref(packet.get());
    }
    return placedAny ? detail::toMediaTime(end, kMicroseconds) : MediaTime::invalid();
}

// A sound track that ends past the picture (in a file without picture, that runs long enough to
// hold a jump) ends where its placed sound does: a break in its clock does not lengthen it.
void placeSound(AssetInfo& info, const detail::InputFile& input) {
    const MediaTime pictureEnd = furthestPictureEnd(info);
    const MediaTime longestGap{kLongestGapWithoutPictureSeconds, 1};
    for (TrackInfo& track : info.tracks) {
        if (track.kind != TrackKind::Audio || !track.duration.isValid())
            continue;
        const MediaTime end = track.start + track.duration;
        if (pictureEnd.isValid() ? end <= pictureEnd + kEndSlack : end <= longestGap)
            continue;
        const MediaTime placed = placedSoundEnd(info.path, input, track.streamIndex, pictureEnd);
        if (placed.isValid() && placed < end)
            track.duration = maxTime(placed - track.start, MediaTime::zero());
    }
}

// A length that none of the tracks reaches is not believed: the file ends where its furthest track
// does. Where a track does not know its length the file's stands.
void endWithTracks(AssetInfo& info) {
    MediaTime furthest = MediaTime::invalid();
    for (const TrackInfo& track : info.tracks) {
        if (!track.duration.isValid())
            return;
        furthest = maxTime(furthest, track.start + track.duration);
    }
    if (furthest.isValid() && info.duration.isValid() && furthest + kEndSlack < info.duration)
        info.duration = maxTime(furthest, MediaTime::zero());
}

MediaResult<AssetInfo> describeAsset(const std::string& path, bool withPlacedSound) {
    auto opened = detail::InputFile::open(path);
    if (!opened)
        return opened.error();
    const detail::InputFile& input = *opened.value();
    const AVFormatContext* format = input.format();

    AssetInfo info;
    info.path = path;
    info.containerFormat = format->iformat ? format->iformat->name : "";
    if (auto attributes = fileAttributes(path))
        info.file = *attributes;

    MediaTime containerDuration = format->duration > 0
                                      ? detail::toMediaTime(format->duration, AVRational{1, AV_TIME_BASE})
                                      : MediaTime::invalid();
    // Where the container's zero is the file's and its first packet comes after it, some containers
    // state how long the file plays from that packet (a movie in fragments whose pictures are
    // reordered, without sound before them), others from zero (Matroska). The file plays at least
    // to the end of its last track that states its length.
    const bool startsLate = format->start_time != AV_NOPTS_VALUE && format->start_time > 0 &&
                            input.originIn(AVRational{1, AV_TIME_BASE}) == 0;
    for (unsigned i = 0; startsLate && containerDuration.isValid() && i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const MediaTime start = input.fileTime(stream->start_time, stream->time_base);
        if (!isTrackStream(stream) || stream->duration <= 0 || !start.isValid())
            continue;
        const MediaTime end = start + detail::toMediaTime(stream->duration, stream->time_base);
        if (containerDuration < end)
            containerDuration = end;
    }

    MediaTime longest = MediaTime::invalid();
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (!isTrackStream(stream))
            continue;
        const AVCodecParameters* par = stream->codecpar;
        TrackInfo track;
        track.streamIndex = static_cast<int>(i);
        track.kind = par->codec_type == AVMEDIA_TYPE_VIDEO ? TrackKind::Video : TrackKind::Audio;
        track.codec = avcodec_get_name(par->codec_id);
        const MediaTime start = input.fileTime(stream->start_time, stream->time_base);
        track.start = start.isValid() ? start : MediaTime::zero();
        // A track that does not state its length lasts to the file's end.
        track.duration = stream->duration > 0 ? detail::toMediaTime(stream->duration, stream->time_base)
                         : startsLate && containerDuration.isValid() ? containerDuration - track.start
                                                                     : containerDuration;
        if (track.kind == TrackKind::Video) {
            track.naturalSize = {par->width, par->height};
            const auto* matrix =
                reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
            track.preferredTransform =
                matrix ? transformFromDisplayMatrix(matrix, track.naturalSize) : AffineTransform::identity();
            track.displaySize = track.preferredTransform.appliedTo(track.naturalSize);
            AVRational rate = stream->avg_frame_rate;
            if (rate.num <= 0 || rate.den <= 0)
                rate = stream->r_frame_rate;
            track.nominalFrameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
        } else {
            track.sampleRate = par->sample_rate;
            track.channels = par->ch_layout.nb_channels;
        }
        if (track.duration.isValid() && (!longest.isValid() || longest < track.duration))
            longest = track.duration;
        info.tracks.push_back(std::move(track));
    }
    info.duration = containerDuration.isValid() ? containerDuration : longest;
    measureData(info, input);
    if (withPlacedSound)
        placeSound(info, input);
    endWithTracks(info);
    return info;
}

}  // namespace

MediaResult<AssetInfo> probeAsset(const std::string& path) {
    return describeAsset(path, true);
}

MediaTime pictureEnd(const std::string& path) {
    const MediaResult<AssetInfo> info = describeAsset(path, false);
    return info ? furthestPictureEnd(*info) : MediaTime::invalid();
}

}  // namespace glimra::media
