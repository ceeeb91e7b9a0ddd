#include "platform/media/asset_probe.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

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

bool isReadableSoundFormat(int sampleRate, int channels) {
    return sampleRate >= kLowestSampleRate && sampleRate <= kHighestSampleRate && channels >= 1 &&
           channels <= kMostChannels;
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

AffineTransform shownTransform(const int32_t* displayMatrix, PixelSize size, double pixelAspect) {
    const AffineTransform turn = displayMatrix ? transformFromDisplayMatrix(displayMatrix, size) : AffineTransform{};
    if (!(pixelAspect >= kNarrowestPixels && pixelAspect <= kWidestPixels) || pixelAspect == 1)
        return turn;
    // Pixels wider or narrower than square stretch the picture across, as stored, before it turns.
    AffineTransform t = AffineTransform{pixelAspect, 0, 0, 1, 0, 0}.then({turn.a, turn.b, turn.c, turn.d, 0, 0});
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    t.bounds(size, minX, minY, maxX, maxY);
    t.tx = minX == 0 ? 0 : -minX;
    t.ty = minY == 0 ? 0 : -minY;
    return t;
}

AffineTransform shownTransform(const AVStream* stream) {
    const auto* matrix =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    // The container's aspect ratio where it states one, else the one the codec's headers state.
    AVRational aspect = stream->sample_aspect_ratio;
    if (aspect.num <= 0 || aspect.den <= 0)
        aspect = stream->codecpar->sample_aspect_ratio;
    const double pixelAspect = aspect.num > 0 && aspect.den > 0 ? av_q2d(aspect) : 1.0;
    return shownTransform(matrix, {stream->codecpar->width, stream->codecpar->height}, pixelAspect);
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

using detail::isTrackStream;

// Where the data of each track ends, as times of the file.
struct DataEnds {
    std::map<int, MediaTime> tracks;  // by stream index
    MediaTime end = MediaTime::invalid();
};

// Whether the demuxer of a file can start reading at any byte of it and find the next packet from
// there. Matroska's cannot: it reads element by element from where it knows one starts. Moved to a
// byte inside a block, it reads the block's bytes (sound samples, say) as element IDs, logs "invalid
// as first byte of an EBML number" and starts again from its first cluster.
bool readsFromAnyByte(const AVFormatContext* format) {
    return !std::string_view(format->iformat->name).starts_with("matroska");
}

// From the packets of the file's last kTailBytes (of all of it where its demuxer cannot start
// there), read with a second demuxer of the same file.
DataEnds readDataEnds(const std::string& path, const detail::InputFile& probed) {
    DataEnds ends;
    auto scan = detail::InputFile::open(path, false);
    detail::PacketPtr packet(av_packet_alloc());
    if (!scan || !packet)
        return ends;
    AVFormatContext* format = scan.value()->format();
    const int64_t size = avio_size(format->pb);
    if (size > kTailBytes && avio_tell(format->pb) < size - kTailBytes && readsFromAnyByte(format))
        avio_seek(format->pb, size - kTailBytes, SEEK_SET);
    const AVFormatContext* described = probed.format();
    while (av_read_frame(format, packet.get()) >= 0) {
        const int index = packet->stream_index;
        const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (index >= 0 && unsigned(index) < std::min(format->nb_streams, described->nb_streams) &&
            isTrackStream(described->streams[index]) && at != AV_NOPTS_VALUE) {
            int64_t last = 0;
            if (__builtin_add_overflow(at, std::max<int64_t>(packet->duration, 0), &last))
                last = at;
            const MediaTime end = probed.fileTime(last, format->streams[index]->time_base);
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

// A picture whose clock stepped back ends that much before the file's other tracks: in a file
// that states its length ahead of its data and stores no decoding stamps (Matroska), this is what
// tells a step back of a few tenths of a second from the tracks' own small difference.
const MediaTime kPictureStepSlack{1, 5};

// Whether the last packets of a picture track end more than kPictureStepSlack before those of
// another track.
bool pictureEndsBeforeTheRest(const AssetInfo& info, const DataEnds& ends) {
    for (const TrackInfo& track : info.tracks) {
        const auto seen = ends.tracks.find(track.streamIndex);
        if (track.kind == TrackKind::Video && seen != ends.tracks.end() && ends.end.isValid() &&
            seen->second + kPictureStepSlack < ends.end)
            return true;
    }
    return false;
}

// Finds the length from the data where the header states none, and where the data ends before
// the stated length makes that end the file's length. Returns whether its last packets are stamped
// well past the length it states (a clock that jumped after the length was written: recordings
// joined by rewriting their stamps), or its picture's end before the rest (a picture's clock that
// stepped back).
bool measureData(AssetInfo& info, const detail::InputFile& input) {
    const int64_t size = avio_size(input.format()->pb);
    // Matroska states its length before the data, and a recording cut short keeps it; where it
    // states none, the length worked out from the bit rate is a guess that its data can replace.
    const bool statedAhead = info.containerFormat.starts_with("matroska");
    const bool guessed = input.format()->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    const bool stated = info.duration.isValid() && info.duration > MediaTime::zero() && !(statedAhead && guessed);
    const std::map<int, MediaTime> cuts = size > 0 ? indexedTrackCuts(input, size) : std::map<int, MediaTime>{};
    MediaTime end = indexedDataEnd(info, cuts);
    bool stampedPastLength = false;
    if (!end.isValid() && (!stated || statedAhead)) {
        const DataEnds ends = readDataEnds(info.path, input);
        if (!stated) {
            if (!ends.end.isValid())
                return false;
            info.duration = ends.end;
            for (TrackInfo& track : info.tracks)
                if (ends.tracks.contains(track.streamIndex))
                    track.duration = ends.tracks.at(track.streamIndex) - track.start;
            return false;
        }
        if (ends.end.isValid() && ends.end + kEndSlack < info.duration)
            end = ends.end;
        stampedPastLength = info.duration + MediaTime{kLongestGapWithoutPictureSeconds, 1} < ends.end ||
                            pictureEndsBeforeTheRest(info, ends);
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
        return stampedPastLength;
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
    return stampedPastLength;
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

// A sound track's packets as the audio reader places its sound (see SoundPlacement).
struct PlacedSound {
    MediaTime end = MediaTime::invalid();  // invalid when none can be read
    bool steppedBack = false;
};

// Places a sound track's packets, read from the whole file.
PlacedSound placeSoundPackets(const std::string& path, const detail::InputFile& probed, int streamIndex,
                              const MediaTime& pictureEnd) {
    auto scan = detail::InputFile::open(path, false);
    detail::PacketPtr packet(av_packet_alloc());
    if (!scan || !packet)
        return {};
    AVFormatContext* format = scan.value()->format();
    if (streamIndex >= static_cast<int>(std::min(format->nb_streams, probed.format()->nb_streams)))
        return {};
    detail::readOnlyStream(format, streamIndex);
    detail::SoundPacketPlacer placer(probed, *format->streams[streamIndex], pictureEnd);
    while (av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == streamIndex)
            placer.place(*packet);
        av_packet_unref(packet.get());
    }
    if (!placer.placedAny())
        return {};
    return {detail::toMediaTime(placer.end(), detail::kMicroseconds), placer.steppedBack()};
}

// Codecs whose sample rate only the container states (PCM and ADPCM); the decoders of the others
// read it from the sound itself.
bool rateStatedByContainer(AVCodecID codec) {
    return codec >= AV_CODEC_ID_PCM_S16LE && codec < AV_CODEC_ID_AMR_NB;
}

// How many stretches of a track's first packets are measured against its stated rate, and how many
// packets are read for them at most.
constexpr size_t kStretchesMeasuredForRate = 32;
constexpr size_t kPacketsReadForRate = 512;
// How far the timestamps move over a stretch at least, in ticks of their time base: packets shorter
// than a tick (a millisecond in Matroska) are measured together, so that a stamp rounded to its tick
// moves the measure by a sixteenth at most.
constexpr int64_t kTicksPerStretch = 16;
// How far the rate the packets' timestamps run at may be from the stated one, as a factor: a file
// stating 44.1 kHz over 48 kHz sound plays a little slow, one stating 16 kHz plays at a third.
constexpr double kRateTolerance = 1.25;

// How a stretch of sound `samplesSeconds` long at the stated rate compares with the `stamps` ticks
// its timestamps move over it: their ratio, where the stamps are taken as close to the samples'
// length as their resolution of one tick allows.
double lengthOverStamps(double samplesSeconds, int64_t stamps, double tick) {
    const double stamped = double(stamps) * tick;
    return samplesSeconds / std::clamp(samplesSeconds, stamped - tick, stamped + tick);
}

// Whether the timestamps of a sound track's first packets run at another rate than its header
// states, for codecs whose rate the header alone gives: the median over stretches of at least
// kTicksPerStretch of how long their packets' samples last at the stated rate against how far the
// stamps move, within the resolution of the stamps (see lengthOverStamps).
bool packetsContradictRate(const std::string& path, const detail::InputFile& probed, int streamIndex) {
    const AVCodecParameters* codec = probed.format()->streams[streamIndex]->codecpar;
    if (!rateStatedByContainer(codec->codec_id) || codec->sample_rate <= 0)
        return false;
    auto scan = detail::InputFile::open(path, false);
    detail::PacketPtr packet(av_packet_alloc());
    if (!scan || !packet)
        return false;
    AVFormatContext* format = scan.value()->format();
    if (streamIndex >= static_cast<int>(format->nb_streams))
        return false;
    detail::readOnlyStream(format, streamIndex);
    const double tick = av_q2d(format->streams[streamIndex]->time_base);
    std::vector<double> ratios;
    int64_t previous = AV_NOPTS_VALUE;  // the stamp the stretch starts at
    int64_t samples = 0;                // in the stretch's packets so far
    for (size_t read = 0; ratios.size() < kStretchesMeasuredForRate && read < kPacketsReadForRate &&
                          av_read_frame(format, packet.get()) >= 0;
         ++read) {
        const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (packet->stream_index == streamIndex) {
            const bool measured = stamp != AV_NOPTS_VALUE && previous != AV_NOPTS_VALUE && samples > 0 &&
                                  stamp - previous >= kTicksPerStretch && stamp - previous < (int64_t{1} << 40);
            if (measured)
                ratios.push_back(lengthOverStamps(double(samples) / codec->sample_rate, stamp - previous, tick));
            // A stretch ends where it was measured, and where its stamps step back or leap.
            if (stamp != AV_NOPTS_VALUE && (measured || previous == AV_NOPTS_VALUE || stamp < previous ||
                                            stamp - previous >= (int64_t{1} << 40))) {
                previous = stamp;
                samples = 0;
            }
            samples += std::max(av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(codec), packet->size), 0);
        }
        av_packet_unref(packet.get());
    }
    if (ratios.size() < 3)
        return false;
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<ptrdiff_t>(ratios.size() / 2), ratios.end());
    const double median = ratios[ratios.size() / 2];
    return median > kRateTolerance || median < 1 / kRateTolerance;
}

// A file plays fewer bytes a second than this only where its timestamps leave long stretches empty
// (the plainest recordings of speech need several times as much): its clock may break.
constexpr double kFewestBytesPerSecond = 1000;

// Whether the file's clock may break (see FileClocks), so that its packets are read through to
// place them: it is long for its bytes, its picture ends well before the file does (a picture
// whose clock steps back ends early), or its last packets are stamped well past its length.
bool clockMayBreak(const AssetInfo& info, bool stampedPastLength) {
    if (!info.duration.isValid())
        return false;
    if (stampedPastLength)
        return true;
    const double seconds = info.duration.seconds();
    if (seconds > kLongestGapWithoutPictureSeconds && double(info.file.size) < seconds * kFewestBytesPerSecond)
        return true;
    const MediaTime picture = furthestPictureEnd(info);
    return picture.isValid() && (picture + kEndSlack < info.duration || info.endsEarly());
}

// What the last files probed hold, by path and the attributes they had, so that every reader of a
// file learns its breaks from one reading of its packets. Thread: any (internally locked); probes
// run on threads that may still work while the process ends, so it is never destroyed.
class ClockCache {
public:
    std::optional<FileClocks> find(const std::string& path, const FileAttributes& file) {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(path);
        if (found == entries_.end() || !(found->second.first == file))
            return std::nullopt;
        return found->second.second;
    }
    void keep(const std::string& path, const FileAttributes& file, const FileClocks& clocks) {
        std::lock_guard lock(mutex_);
        if (entries_.size() >= kKept)
            entries_.clear();
        entries_[path] = {file, clocks};
    }

private:
    static constexpr size_t kKept = 256;
    std::mutex mutex_;
    std::map<std::string, std::pair<FileAttributes, FileClocks>> entries_;
};

ClockCache& clockCache() {
    static ClockCache* const cache = new ClockCache;
    return *cache;
}

FileClocks clocksOf(const AssetInfo& info, const detail::InputFile& input, bool stampedPastLength) {
    if (auto known = clockCache().find(info.path, info.file))
        return *known;
    const FileClocks clocks = clockMayBreak(info, stampedPastLength) ? scanFileClocks(info.path, input) : FileClocks{};
    clockCache().keep(info.path, info.file, clocks);
    return clocks;
}

// Tracks whose clock breaks end where their placed packets do; the file plays as long as its
// furthest track.
void placeClocks(AssetInfo& info, const FileClocks& clocks) {
    bool placed = false;
    for (TrackInfo& track : info.tracks) {
        const TrackClock* clock = clocks.track(track.streamIndex);
        if (!clock || !clock->end.isValid())
            continue;
        track.duration = maxTime(clock->end - track.start, MediaTime::zero());
        if (info.duration.isValid() && info.duration < clock->end)
            info.duration = clock->end;
        placed = true;
    }
    if (placed && info.endsEarly() && !(info.duration + kEndSlack < info.statedDuration))
        info.statedDuration = MediaTime::invalid();
}

// A sound track that ends past the picture (in a file without picture, that runs long enough to
// hold a jump) ends where its placed sound does: a break in its clock does not lengthen it. One that
// ends well before the picture (in a file without picture, any) ends there too where its clock steps
// back: the sound after the step follows on, and lengthens it.
void placeSound(AssetInfo& info, const detail::InputFile& input, const FileClocks& clocks) {
    const MediaTime pictureEnd = furthestPictureEnd(info);
    const MediaTime longestGap{kLongestGapWithoutPictureSeconds, 1};
    for (TrackInfo& track : info.tracks) {
        if (track.kind != TrackKind::Audio || !track.duration.isValid() || clocks.track(track.streamIndex))
            continue;
        const MediaTime end = track.start + track.duration;
        const bool pastPicture = pictureEnd.isValid() ? pictureEnd + kEndSlack < end : longestGap < end;
        const bool beforePicture = !pictureEnd.isValid() || end + kEndSlack < pictureEnd;
        if (!pastPicture && !beforePicture)
            continue;
        const MediaTime placed = placeSoundPackets(info.path, input, track.streamIndex, pictureEnd).end;
        if (placed.isValid() && pastPicture && placed < end)
            track.duration = maxTime(placed - track.start, MediaTime::zero());
        if (!placed.isValid() || !beforePicture || !(end + kEndSlack < placed))
            continue;
        track.duration = placed - track.start;
        // The file plays as long as its sound does; its data did not end early after all.
        if (info.duration.isValid() && info.duration < placed)
            info.duration = placed;
        if (info.endsEarly() && !(info.duration + kEndSlack < info.statedDuration))
            info.statedDuration = MediaTime::invalid();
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

// How many packets are read for the first times of tracks whose start the libraries did not find.
constexpr int kPacketsReadForStarts = 256;

// Whether the file's picture and sound are all stamped past the length it states: every track
// whose first time is known starts after the file ends. Where the libraries found no start for a
// track (stamps so near the end of the 64-bit range that they keep none) its first packet's time
// is read.
bool stampedPastItsEnd(const AssetInfo& info, const detail::InputFile& input) {
    if (!info.duration.isValid() || info.tracks.empty())
        return false;
    const AVFormatContext* format = input.format();
    std::map<int, MediaTime> starts;
    bool unknown = false;
    for (const TrackInfo& track : info.tracks) {
        const AVStream* stream = format->streams[track.streamIndex];
        if (stream->start_time != AV_NOPTS_VALUE)
            starts[track.streamIndex] = track.start;
        else
            unknown = true;
    }
    if (unknown) {
        auto scan = detail::InputFile::open(info.path, false);
        detail::PacketPtr packet(av_packet_alloc());
        for (int read = 0; scan && packet && read < kPacketsReadForStarts && starts.size() < info.tracks.size() &&
                           av_read_frame(scan.value()->format(), packet.get()) >= 0;
             ++read) {
            const int index = packet->stream_index;
            const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            const bool described = std::any_of(info.tracks.begin(), info.tracks.end(),
                                               [index](const TrackInfo& t) { return t.streamIndex == index; });
            if (described && at != AV_NOPTS_VALUE && !starts.contains(index) &&
                unsigned(index) < scan.value()->format()->nb_streams) {
                const MediaTime start = input.fileTime(at, scan.value()->format()->streams[index]->time_base);
                if (start.isValid())
                    starts[index] = start;
            }
            av_packet_unref(packet.get());
        }
    }
    return !starts.empty() && std::all_of(starts.begin(), starts.end(),
                                          [&](const auto& start) { return info.duration + kEndSlack < start.second; });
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
            track.preferredTransform = shownTransform(stream);
            track.displaySize = track.preferredTransform.appliedTo(track.naturalSize);
            AVRational rate = stream->avg_frame_rate;
            if (rate.num <= 0 || rate.den <= 0)
                rate = stream->r_frame_rate;
            track.nominalFrameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
        } else {
            track.sampleRate = par->sample_rate;
            track.channels = par->ch_layout.nb_channels;
            const bool readable = isReadableSoundFormat(track.sampleRate, track.channels);
            const bool contradicted = readable && packetsContradictRate(path, input, track.streamIndex);
            if (!readable || contradicted) {
                info.unreadableSound.push_back({track.streamIndex, track.sampleRate, track.channels, contradicted});
                continue;
            }
        }
        if (track.duration.isValid() && (!longest.isValid() || longest < track.duration))
            longest = track.duration;
        info.tracks.push_back(std::move(track));
    }
    info.duration = containerDuration.isValid() ? containerDuration : longest;
    if (stampedPastItsEnd(info, input))
        return MediaError::UnplaceableTimestamps;
    const bool stampedPastLength = measureData(info, input);
    const FileClocks clocks = clocksOf(info, input, stampedPastLength);
    if (clocks.tooManyBreaks)
        return MediaError::TooManyClockBreaks;
    placeClocks(info, clocks);
    if (withPlacedSound)
        placeSound(info, input, clocks);
    endWithTracks(info);
    return info;
}

}  // namespace

MediaResult<AssetInfo> probeAsset(const std::string& path) {
    return describeAsset(path, true);
}

std::optional<PixelSize> oversizedPicture(const std::string& path) {
    const auto headers = detail::InputFile::open(path, false);
    return headers ? headers.value()->oversizedPicture() : std::nullopt;
}

MediaTime pictureEnd(const std::string& path) {
    const MediaResult<AssetInfo> info = describeAsset(path, false);
    return info ? furthestPictureEnd(*info) : MediaTime::invalid();
}

FileClocks fileClocks(const std::string& path) {
    const MediaResult<FileAttributes> file = fileAttributes(path);
    if (!file)
        return {};
    if (auto known = clockCache().find(path, *file))
        return *known;
    if (!describeAsset(path, false))
        return {};
    return clockCache().find(path, *file).value_or(FileClocks{});
}

bool soundClockStepsBack(const std::string& path, int streamIndex) {
    auto input = detail::InputFile::open(path);
    if (!input)
        return false;
    const MediaResult<AssetInfo> info = describeAsset(path, false);
    if (!info)
        return false;
    const MediaTime picture = furthestPictureEnd(*info);
    const auto track = std::find_if(info->tracks.begin(), info->tracks.end(),
                                    [&](const TrackInfo& t) { return t.streamIndex == streamIndex; });
    const bool endsEarly = picture.isValid() ? track != info->tracks.end() && track->duration.isValid() &&
                                                   track->start + track->duration + kEndSlack < picture
                                             : info->endsEarly();
    return endsEarly && placeSoundPackets(path, *input.value(), streamIndex, picture).steppedBack;
}

}  // namespace glimra::media
