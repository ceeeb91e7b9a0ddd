#include "platform/media/ffmpeg_support.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/cpu.h>
#include <libavutil/log.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/graphics/parallel.h"
#include "platform/media/h264_nal_units.h"
#include "platform/media/h264_picture_size.h"
#include "platform/media/jpeg_picture_size.h"
#include "platform/media/picture_size_limit.h"

namespace glimra::media::detail {
namespace {

// Demuxers that read only the file they are given. Anything that can pull in other files or URLs
// (playlists, concatenation lists, image sequences, ...) is left out on purpose.
constexpr const char* kAllowedDemuxers =
    "mov,matroska,avi,mpegts,mp3,aac,wav,flac,ogg,caf,aiff,w64,h264,hevc,m4v,mpeg,asf,flv,ac3,eac3,amr";

}  // namespace

bool looksLikeUrl(const std::string& path) {
    // The scheme grammar ("alpha *(alpha / digit / + / - / .)") up to a colon, plus the libraries'
    // comma form of nested protocols.
    if (path.empty() || !std::isalpha(static_cast<unsigned char>(path[0])))
        return false;
    for (char ch : path) {
        if (ch == ':' || ch == ',')
            return true;
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '+' && ch != '-' && ch != '.')
            return false;
    }
    return false;
}

namespace {

// Some decoders copy colour fields straight from the bitstream, so the number stored in such an
// enumeration may lie outside it, which C++ may not load as the enumeration: read the integer.
template <typename Enum>
int storedValue(const Enum& field) {
    std::underlying_type_t<Enum> raw;
    std::memcpy(&raw, &field, sizeof raw);
    return static_cast<int>(raw);
}

}  // namespace

bool isFullRange(const AVFrame* f) {
    if (storedValue(f->color_range) == AVCOL_RANGE_JPEG)
        return true;
    switch (f->format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
            return true;
        default:
            return false;
    }
}

namespace {

void noFree(void*, uint8_t*) {}

// Options for the decoders the stream search opens, one set per stream: no picture beyond the
// largest a movie may have is given memory.
struct StreamSearchOptions {
    explicit StreamSearchOptions(const AVFormatContext* format) : sets(format->nb_streams, nullptr) {
        const std::string pixels = std::to_string(kLargestMoviePicture.decoderPixels());
        for (AVDictionary*& set : sets)
            av_dict_set(&set, "max_pixels", pixels.c_str(), 0);
    }
    ~StreamSearchOptions() {
        for (AVDictionary*& set : sets)
            av_dict_free(&set);
    }
    StreamSearchOptions(const StreamSearchOptions&) = delete;
    StreamSearchOptions& operator=(const StreamSearchOptions&) = delete;

    std::vector<AVDictionary*> sets;
};

// Whether a decoder may be sized for the picture its context now describes (sizes still unknown
// pass). Each of the decoder's threads asks with its own copy of the context.
bool allowsPictureOf(const AVCodecContext* context) {
    const PixelSize shown{context->width, context->height};
    const PixelSize coded{std::max(context->coded_width, context->width),
                          std::max(context->coded_height, context->height)};
    return (shown.isEmpty() || kLargestMoviePicture.allows(shown)) &&
           (coded.isEmpty() || kLargestMoviePicture.allowsCoded(coded));
}

void refusePictureSize(AVCodecContext* decoder) {
    if (auto* guard = static_cast<DecoderSizeGuard*>(decoder->opaque))
        guard->refused = true;
}

// Decoders ask for their pixel format once they know a new picture size and before they size
// anything for it: the place to refuse a size that changed on the way.
AVPixelFormat pixelFormatWithinLimit(AVCodecContext* context, const AVPixelFormat* formats) {
    if (allowsPictureOf(context))
        return avcodec_default_get_format(context, formats);
    refusePictureSize(context);
    return AV_PIX_FMT_NONE;
}

bool withinLimit(const H264PictureSize& size) {
    return kLargestMoviePicture.allows(size.shown) && kLargestMoviePicture.allowsCoded(size.coded);
}

bool isSequenceParameterSetWithinLimit(std::span<const uint8_t> nal) {
    constexpr int kSequenceParameterSet = 7;
    if (nal.empty() || (nal[0] & 0x1F) != kSequenceParameterSet)
        return true;
    const auto size = readH264PictureSize(nal);
    return !size || withinLimit(*size);
}

// Whether a packet states a picture beyond the largest a movie may have, in the picture itself: an
// H.264 sequence parameter set (one that would resize the decoder in the middle of the file), or a
// Motion JPEG picture's frame header (each picture states its own size). H.264 packets are stored
// as their setup bytes are (see h264StatedSizes): each unit preceded by its length, in as many bytes
// as the configuration record says, else start-code delimited.
bool statesOversizedPicture(const AVCodecParameters& codec, const AVPacket& packet) {
    if (!packet.data || packet.size <= 0)
        return false;
    const std::span<const uint8_t> bytes(packet.data, static_cast<size_t>(packet.size));
    if (codec.codec_id == AV_CODEC_ID_MJPEG || codec.codec_id == AV_CODEC_ID_JPEGLS)
        return jpegSizeBeyond(bytes, kLargestMoviePicture).has_value();
    if (codec.codec_id != AV_CODEC_ID_H264)
        return false;
    const bool lengthPrefixed = codec.extradata && codec.extradata_size > 4 && codec.extradata[0] == 1;
    if (!lengthPrefixed) {
        const auto units = splitNALUnits(bytes);
        return !std::all_of(units.begin(), units.end(), isSequenceParameterSetWithinLimit);
    }
    const size_t lengthSize = (codec.extradata[4] & 3) + 1u;
    for (size_t at = 0; at + lengthSize <= bytes.size();) {
        size_t length = 0;
        for (size_t i = 0; i < lengthSize; ++i)
            length = (length << 8) | bytes[at + i];
        at += lengthSize;
        const size_t available = std::min(length, bytes.size() - at);
        if (!isSequenceParameterSetWithinLimit(bytes.subspan(at, available)))
            return true;
        at += available;
    }
    return false;
}

}  // namespace

void CodecContextDeleter::operator()(AVCodecContext* c) const {
    if (!c)
        return;
    delete static_cast<DecoderSizeGuard*>(c->opaque);
    avcodec_free_context(&c);
}

std::optional<PixelSize> oversizedPicture(const AVStream& stream) {
    const AVCodecParameters& codec = *stream.codecpar;
    if (codec.codec_type != AVMEDIA_TYPE_VIDEO)
        return std::nullopt;
    const PixelSize stated{codec.width, codec.height};
    if (!stated.isEmpty() && !kLargestMoviePicture.allows(stated))
        return stated;
    if (codec.codec_id != AV_CODEC_ID_H264 || !codec.extradata || codec.extradata_size <= 0)
        return std::nullopt;
    for (const H264PictureSize& size : h264StatedSizes({codec.extradata, static_cast<size_t>(codec.extradata_size)})) {
        if (!withinLimit(size))
            return size.shown;
    }
    return std::nullopt;
}

void initialiseFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Only lower the default: a host that chose a level keeps it.
        if (av_log_get_level() == AV_LOG_INFO)
            av_log_set_level(AV_LOG_ERROR);
    });
}

MediaError checkLocalPath(const std::string& path) {
    if (path.empty())
        return MediaError::InvalidArgument;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    const bool exists = !ec && std::filesystem::exists(status);
    if (looksLikeUrl(path) && !(exists && std::filesystem::is_regular_file(status))) {
        return MediaError::NotLocalFile;
    }
    if (!exists)
        return MediaError::FileNotFound;
    if (std::filesystem::is_directory(status))
        return MediaError::UnsupportedFormat;
    // Devices, pipes and sockets could block or stream without end.
    if (!std::filesystem::is_regular_file(status))
        return MediaError::NotLocalFile;
    return MediaError::None;
}

std::string fileUrl(const std::string& path) {
    return "file:" + path;
}

InputFile::~InputFile() {
    if (format_)
        avformat_close_input(&format_);
    if (io_)
        avio_closep(&io_);
}

MediaResult<std::unique_ptr<InputFile>> InputFile::open(const std::string& path, bool findStreamInfo, bool wholeEdits) {
    initialiseFfmpeg();
    if (const MediaError e = checkLocalPath(path); e != MediaError::None)
        return e;

    std::unique_ptr<InputFile> input(new InputFile);
    const std::string url = fileUrl(path);
    AVDictionary* ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    int rc = avio_open2(&input->io_, url.c_str(), AVIO_FLAG_READ, nullptr, &ioOptions);
    av_dict_free(&ioOptions);
    if (rc < 0)
        return rc == AVERROR(ENOENT) ? MediaError::FileNotFound : MediaError::NotLocalFile;

    // Choose the demuxer here, before any of them parses the file, so that only allowed ones run.
    // By content alone: a name ending in ".mov" does not make text a movie.
    const AVInputFormat* format = nullptr;
    rc = av_probe_input_buffer2(input->io_, &format, "", nullptr, 0, 0);
    if (rc < 0 || !format || av_match_list(format->name, kAllowedDemuxers, ',') <= 0) {
        return MediaError::UnsupportedFormat;
    }

    input->format_ = avformat_alloc_context();
    if (!input->format_)
        return MediaError::DecodeFailed;
    input->format_->pb = input->io_;
    input->format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kAllowedDemuxers, 0);
    if (!wholeEdits)
        av_dict_set(&options, "advanced_editlist", "0", 0);
    rc = avformat_open_input(&input->format_, url.c_str(), format, &options);
    av_dict_free(&options);
    if (rc < 0) {
        input->format_ = nullptr;  // freed by avformat_open_input
        return MediaError::DamagedFile;
    }
    if (findStreamInfo) {
        if (input->oversizedPicture())
            return MediaError::PictureTooLarge;
        StreamSearchOptions search(input->format_);
        if (avformat_find_stream_info(input->format_, search.sets.data()) < 0)
            return MediaError::DamagedFile;
        // Sizes that only the packets state are known now.
        if (input->oversizedPicture())
            return MediaError::PictureTooLarge;
    }
    input->findOrigin();
    return input;
}

std::optional<PixelSize> InputFile::oversizedPicture() const {
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (const auto size = detail::oversizedPicture(*format_->streams[i]))
            return size;
    }
    return std::nullopt;
}

void InputFile::findOrigin() {
    if (!(format_->iformat->flags & AVFMT_TS_DISCONT))
        return;
    const AVStream* earliest = nullptr;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVStream* stream = format_->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) || stream->start_time == AV_NOPTS_VALUE ||
            stream->time_base.num <= 0 || stream->time_base.den <= 0)
            continue;
        if (!earliest ||
            av_compare_ts(stream->start_time, stream->time_base, earliest->start_time, earliest->time_base) < 0)
            earliest = stream;
    }
    // A file that starts at or before its container's zero keeps that zero, unless its clock wraps
    // (33 bits at 90 kHz, about 26.5 hours): one cut across the wrap has its earlier part unwrapped
    // to before zero, and starts there.
    if (earliest && (earliest->start_time > 0 || earliest->pts_wrap_bits < 64)) {
        origin_ = earliest->start_time;
        originBase_ = earliest->time_base;
    }
}

int64_t InputFile::originIn(AVRational timeBase) const {
    return origin_ == 0 ? 0 : av_rescale_q(origin_, originBase_, timeBase);
}

MediaTime InputFile::fileTime(int64_t timestamp, AVRational timeBase) const {
    if (timestamp == AV_NOPTS_VALUE)
        return MediaTime::invalid();
    int64_t relative = 0;
    if (__builtin_sub_overflow(timestamp, originIn(timeBase), &relative))
        return MediaTime::invalid();
    return toMediaTime(relative, timeBase);
}

int64_t InputFile::streamTimestamp(const MediaTime& time, AVRational timeBase) const {
    const int64_t relative = fromMediaTime(time, timeBase);
    int64_t timestamp = 0;
    if (relative == AV_NOPTS_VALUE || __builtin_add_overflow(relative, originIn(timeBase), &timestamp))
        return relative;
    return timestamp;
}

MediaResult<CodecContextPtr> openDecoder(const AVStream* stream, int threads) {
    if (oversizedPicture(*stream))
        return MediaError::PictureTooLarge;
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return MediaError::DecoderMissing;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return MediaError::DecodeFailed;
    if (avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
        return MediaError::DecodeFailed;
    context->pkt_timebase = stream->time_base;
    context->thread_count = threads;
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        context->opaque = new DecoderSizeGuard;
        context->get_format = pixelFormatWithinLimit;
        context->max_pixels = kLargestMoviePicture.decoderPixels();
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return MediaError::DecoderMissing;
    return context;
}

int64_t stampedTimestamp(const InputFile& input, const TrackClock* clock, const MediaTime& time, AVRational timeBase) {
    if (!clock || !time.isValid())
        return input.streamTimestamp(time, timeBase);
    const int64_t shift = clock->shiftOfPlaced(fromMediaTime(time, kMicroseconds));
    return input.streamTimestamp(time + MediaTime{shift, kMicroseconds.den}, timeBase);
}

void placeByClock(AVPacket& packet, const TrackClock& clock, AVRational timeBase) {
    const int64_t shift = av_rescale_q(clock.shiftAt(packet.pos), kMicroseconds, timeBase);
    for (int64_t* stamp : {&packet.pts, &packet.dts}) {
        int64_t moved = 0;
        if (*stamp != AV_NOPTS_VALUE && !__builtin_sub_overflow(*stamp, shift, &moved) && moved != AV_NOPTS_VALUE)
            *stamp = moved;
    }
}

void restartDecoder(AVCodecContext* decoder) {
    avcodec_flush_buffers(decoder);
    if (auto* guard = static_cast<DecoderSizeGuard*>(decoder->opaque))
        guard->refused = false;
}

bool refusedPictureSize(const AVCodecContext* decoder) {
    const auto* guard = decoder ? static_cast<const DecoderSizeGuard*>(decoder->opaque) : nullptr;
    return guard && guard->refused;
}

bool rejectedPacket(const AVCodecContext* decoder) {
    const auto* guard = decoder ? static_cast<const DecoderSizeGuard*>(decoder->opaque) : nullptr;
    return guard && guard->rejected;
}

PacketFeed feedNextPacket(AVFormatContext* format, AVCodecContext* decoder, int streamIndex, AVPacket* packet,
                          int64_t skipUnreferencedBefore, const TrackClock* clock, bool* awaitingKey) {
    int rc = av_read_frame(format, packet);
    // A packet the file ends inside of (a file cut short) holds only part of its picture or sound.
    const bool cutOff = rc >= 0 && (packet->flags & AV_PKT_FLAG_CORRUPT) && format->pb && avio_feof(format->pb);
    if (rc < 0 || cutOff) {
        // End of file or a cut-off file: either way, hand out what the decoder still holds.
        av_packet_unref(packet);
        avcodec_send_packet(decoder, nullptr);
        return PacketFeed::drained;
    }
    if (packet->stream_index == streamIndex &&
        statesOversizedPicture(*format->streams[streamIndex]->codecpar, *packet)) {
        // A picture beyond the largest a movie may have from here on: the decoder never sees it, and
        // hands out the pictures before it as at the end of the file.
        refusePictureSize(decoder);
        av_packet_unref(packet);
        avcodec_send_packet(decoder, nullptr);
        return PacketFeed::drained;
    }
    if (packet->stream_index == streamIndex && awaitingKey && *awaitingKey) {
        *awaitingKey = !(packet->flags & AV_PKT_FLAG_KEY);
        if (*awaitingKey) {
            av_packet_unref(packet);
            return PacketFeed::fed;
        }
    }
    if (packet->stream_index == streamIndex) {
        if (clock)
            placeByClock(*packet, *clock, format->streams[streamIndex]->time_base);
        // Read per packet, also by the frame-threaded decoders.
        const bool skippable = skipUnreferencedBefore != AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE &&
                               packet->pts < skipUnreferencedBefore;
        decoder->skip_frame = skippable ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        rc = avcodec_send_packet(decoder, packet);
        // A damaged packet costs its picture, not the rest of the track.
        if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
            av_packet_unref(packet);
            return PacketFeed::failed;
        }
        if (auto* guard = static_cast<DecoderSizeGuard*>(decoder->opaque); guard && rc == AVERROR_INVALIDDATA)
            guard->rejected = true;
    }
    av_packet_unref(packet);
    return PacketFeed::fed;
}

int openOutputFile(AVFormatContext* output, const std::string& url) {
    AVDictionary* ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    const int rc = avio_open2(&output->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &ioOptions);
    av_dict_free(&ioOptions);
    return rc;
}

int systemErrorNumber(int averror) {
    return averror < 0 && averror > -4096 ? -averror : 0;
}

void readOnlyStream(AVFormatContext* format, int streamIndex) {
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

MediaError reopenForStream(const std::string& path, std::unique_ptr<InputFile>& input, AVStream*& stream) {
    auto reopened = InputFile::open(path);
    if (!reopened)
        return reopened.error();
    const int index = stream->index;
    if (index >= static_cast<int>(reopened.value()->format()->nb_streams))
        return MediaError::DamagedFile;
    input = std::move(reopened.value());
    stream = input->format()->streams[index];
    readOnlyStream(input->format(), index);
    return MediaError::None;
}

bool seekAtOrBefore(AVFormatContext* format, int streamIndex, int64_t target) {
    if (av_seek_frame(format, streamIndex, target, AVSEEK_FLAG_BACKWARD) >= 0)
        return true;
    // The place each stream's index holds at or before the target, the latest first.
    struct Indexed {
        int stream = 0;
        int64_t timestamp = 0;
        int64_t microseconds = 0;
    };
    std::vector<Indexed> places;
    const AVRational base = format->streams[streamIndex]->time_base;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        if (!isTrackStream(stream))
            continue;
        const int64_t at = av_rescale_q(target, base, stream->time_base);
        if (const AVIndexEntry* entry = avformat_index_get_entry_from_timestamp(stream, at, AVSEEK_FLAG_BACKWARD))
            places.push_back({static_cast<int>(i), entry->timestamp,
                              av_rescale_q(entry->timestamp, stream->time_base, kMicroseconds)});
    }
    std::sort(places.begin(), places.end(),
              [](const Indexed& a, const Indexed& b) { return a.microseconds > b.microseconds; });
    for (const Indexed& place : places) {
        if (av_seek_frame(format, place.stream, place.timestamp, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0)
            return true;
    }
    return false;
}

namespace {

// Times of placed packets are kept within this bound (millions of years in microseconds).
constexpr int64_t kTimeLimit = int64_t{1} << 61;

// The longest sound a packet is taken to hold where its coded length cannot be worked out: some
// containers give the packet before a gap the gap's length.
constexpr int64_t kLongestSoundPacketMicroseconds = 1000000;

}  // namespace

bool isTrackStream(const AVStream* stream) {
    const AVMediaType type = stream->codecpar->codec_type;
    return (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) &&
           !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

int64_t soundPacketLength(const AVStream& stream, const AVStream& described, const AVPacket& packet) {
    const AVCodecParameters& codec = *described.codecpar;
    const int samples = av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(&codec), packet.size);
    if (samples > 0 && codec.sample_rate > 0)
        return av_rescale(samples, kMicroseconds.den, codec.sample_rate);
    const int64_t stated = av_rescale_q(std::max<int64_t>(packet.duration, 0), stream.time_base, kMicroseconds);
    return std::min(stated, kLongestSoundPacketMicroseconds);
}

SoundPacketPlacer::SoundPacketPlacer(const InputFile& probed, const AVStream& track, const MediaTime& pictureEnd)
    : track_(track),
      described_(*probed.format()->streams[track.index]),
      origin_(probed.originIn(track.time_base)),
      placement_(pictureEnd.isValid() ? av_rescale_q(pictureEnd.value, {1, pictureEnd.timescale}, kMicroseconds) : -1,
                 kMicroseconds.den) {}

bool SoundPacketPlacer::place(const AVPacket& packet) {
    const int64_t stamp = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    const int64_t length = std::clamp<int64_t>(soundPacketLength(track_, described_, packet), 0, kTimeLimit);
    // A packet without a timestamp plays on from the sound before it, as the reader places its
    // decoded sound: in a transport stream only the first of the frames of sound that one of its
    // packets carries is stamped.
    if (stamp == AV_NOPTS_VALUE) {
        if (placedAny_)
            end_ = std::min(end_ + length, kTimeLimit);
        return false;
    }
    int64_t relative = 0;
    if (__builtin_sub_overflow(stamp, origin_, &relative))
        return false;
    const int64_t jitter = int64_t{kMicroseconds.den} * kSoundJitterMilliseconds / 1000;
    // Kept within the bound, so that sums of times and lengths cannot overflow (a timestamp too large
    // to rescale comes back as INT64_MIN).
    const int64_t rescaled = av_rescale_q(relative, track_.time_base, kMicroseconds);
    int64_t at = std::clamp(placement_.placed(rescaled == INT64_MIN ? (relative < 0 ? -kTimeLimit : kTimeLimit)
                                                                    : std::clamp(rescaled, -kTimeLimit, kTimeLimit)),
                            -kTimeLimit, kTimeLimit);
    // The reader starts from the file's time 0, and then from the end of what it placed.
    const int64_t before = placedAny_ ? end_ : 0;
    if (at > before + jitter || (placedAny_ && at < before - jitter))
        at = placement_.follow(at, before);
    end_ = placedAny_ ? std::max(end_, at + length) : at + length;
    placedAny_ = true;
    return true;
}

MediaTime toMediaTime(int64_t timestamp, AVRational timeBase) {
    if (timestamp == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0)
        return MediaTime::invalid();
    if (timeBase.num == 1)
        return {timestamp, timeBase.den};
    return {av_rescale_q(timestamp, timeBase, AVRational{1, timeBase.den}), timeBase.den};
}

int64_t fromMediaTime(const MediaTime& time, AVRational timeBase) {
    if (!time.isValid())
        return AV_NOPTS_VALUE;
    return av_rescale_q_rnd(time.value, AVRational{1, time.timescale}, timeBase,
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

int pictureMatrix(const AVFrame* picture) {
    // A matrix outside the known ones is treated as unspecified.
    const int stored = storedValue(picture->colorspace);
    const bool known = stored >= 0 && stored < AVCOL_SPC_NB && stored != AVCOL_SPC_UNSPECIFIED;
    return known ? stored : (picture->height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M);
}

bool isVideoRange709(const AVFrame* picture) {
    return picture->format == AV_PIX_FMT_YUV420P && !isFullRange(picture) &&
           pictureMatrix(picture) == AVCOL_SPC_BT709 && !mappedColours(picture);
}

bool isPlanar709(const AVFrame* picture) {
    switch (picture->format) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUV444P:
        case AV_PIX_FMT_YUVJ444P:
            return pictureMatrix(picture) == AVCOL_SPC_BT709 && !mappedColours(picture);
        default:
            return false;
    }
}

namespace {

// The peak light an HDR picture states, in units of 100 cd/m2: its content light level, else its
// mastering display's; 1000 cd/m2 where it states none within 100 to 10000 cd/m2.
float statedPeak(const AVFrame* picture) {
    double light = 0;
    const AVFrameSideData* level = av_frame_get_side_data(picture, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
    const AVFrameSideData* display = av_frame_get_side_data(picture, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
    if (level && level->size >= sizeof(AVContentLightMetadata)) {
        light = reinterpret_cast<const AVContentLightMetadata*>(level->data)->MaxCLL;
    } else if (display && display->size >= sizeof(AVMasteringDisplayMetadata)) {
        const auto* mastering = reinterpret_cast<const AVMasteringDisplayMetadata*>(display->data);
        if (mastering->has_luminance && mastering->max_luminance.den > 0)
            light = av_q2d(mastering->max_luminance);
    }
    return light >= 100.0 && light <= 10000.0 ? static_cast<float>(light / 100.0) : 10.0f;
}

}  // namespace

std::optional<PictureColours> mappedColours(const AVFrame* picture) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(AVPixelFormat(picture->format));
    constexpr uint64_t kNotYuv = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL |
                                 AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_FLOAT;
    // The XYZ pictures of digital cinema carry no flag of their own.
    const bool xyz = picture->format == AV_PIX_FMT_XYZ12LE || picture->format == AV_PIX_FMT_XYZ12BE;
    if (!descriptor || descriptor->nb_components < 3 || (descriptor->flags & kNotYuv) != 0 || xyz)
        return std::nullopt;
    PictureColours colours;
    colours.bits = descriptor->comp[0].depth;
    colours.wideGamut = storedValue(picture->color_primaries) == AVCOL_PRI_BT2020;
    const int transfer = storedValue(picture->color_trc);
    colours.transfer = transfer == AVCOL_TRC_ARIB_STD_B67 ? PictureTransfer::hlg
                       : transfer == AVCOL_TRC_SMPTE2084  ? PictureTransfer::pq
                                                          : PictureTransfer::standard;
    if (colours.bits <= 8 && !colours.wideGamut && colours.transfer == PictureTransfer::standard)
        return std::nullopt;
    colours.matrix = pictureMatrix(picture);
    if (colours.wideGamut && colours.matrix != storedValue(picture->colorspace))
        colours.matrix = AVCOL_SPC_BT2020_NCL;  // no matrix of its own
    colours.fullRange = isFullRange(picture);
    if (colours.transfer != PictureTransfer::standard)
        colours.peak = statedPeak(picture);
    return colours;
}

bool BgraConverter::prepare(const AVFrame* source, int outWidth, int outHeight,
                            const std::optional<PictureColours>& mapped) {
    const int space = pictureMatrix(source);
    const int range = isFullRange(source) ? 1 : 0;
    const bool sameOutput = pool_ && pool_->width() == outWidth && pool_->height() == outHeight;
    const bool sameMapping = mapped ? mapping_ && mapping_->colours() == *mapped : !mapping_;
    if (sws_ && sameOutput && sameMapping && srcWidth_ == source->width && srcHeight_ == source->height &&
        srcFormat_ == source->format && srcSpace_ == space && srcRange_ == range) {
        return true;
    }
    // RGB sources pass through the scaler's internal YUV with the same matrix both ways; only YUV
    // sources carry a matrix and range of their own.
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(AVPixelFormat(source->format));
    const bool rgbSource = descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    const bool alpha = descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    const AVPixelFormat target = !mapped ? AV_PIX_FMT_BGRA : alpha ? AV_PIX_FMT_YUVA444P16 : AV_PIX_FMT_YUV444P16;
    sws_.reset(sws_alloc_context());
    if (!sws_)
        return false;
    SwsContext* s = sws_.get();
    av_opt_set_int(s, "srcw", source->width, 0);
    av_opt_set_int(s, "srch", source->height, 0);
    av_opt_set_int(s, "src_format", source->format, 0);
    av_opt_set_int(s, "dstw", outWidth, 0);
    av_opt_set_int(s, "dsth", outHeight, 0);
    av_opt_set_int(s, "dst_format", target, 0);
    av_opt_set_int(s, "sws_flags", SWS_BILINEAR, 0);
    // Automatic threading on a single processor would pick one thread anyway, but down that path the
    // scaler of FFmpeg 5.1 loses two frames of its own on every context: ask for one thread outright.
    av_opt_set_int(s, "threads", threads_ == 0 && av_cpu_count() <= 1 ? 1 : threads_, 0);
    if (sws_init_context(s, nullptr, nullptr) < 0) {
        sws_.reset();
        return false;
    }
    const int* coefficients = sws_getCoefficients(rgbSource ? SWS_CS_DEFAULT : space);
    if (mapped) {
        // Only scaled, in its own range: the mapping reads the matrix and the range.
        sws_setColorspaceDetails(s, coefficients, range, coefficients, range, 0, 1 << 16, 1 << 16);
    } else {
        sws_setColorspaceDetails(s, coefficients, rgbSource ? 1 : range, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                 1 << 16, 1 << 16);
    }
    if (!prepareMapping(mapped, target, outWidth, outHeight)) {
        sws_.reset();
        return false;
    }
    srcWidth_ = source->width;
    srcHeight_ = source->height;
    srcFormat_ = source->format;
    srcSpace_ = space;
    srcRange_ = range;
    if (!sameOutput)
        pool_ = std::make_unique<graphics::FramePool>(outWidth, outHeight);
    return true;
}

bool BgraConverter::prepareMapping(const std::optional<PictureColours>& mapped, int format, int width, int height) {
    if (!mapped) {
        mapping_.reset();
        wide_.reset();
        return true;
    }
    if (!mapping_ || !(mapping_->colours() == *mapped))
        mapping_ = std::make_unique<ColourMapping>(*mapped);
    if (wide_ && wide_->format == format && wide_->width == width && wide_->height == height)
        return true;
    wide_.reset(av_frame_alloc());
    if (!wide_)
        return false;
    wide_->format = format;
    wide_->width = width;
    wide_->height = height;
    if (av_frame_get_buffer(wide_.get(), 0) < 0) {
        wide_.reset();
        return false;
    }
    return true;
}

graphics::Frame BgraConverter::convertMapped(const AVFrame* source, graphics::Frame frame) {
    if (sws_scale_frame(sws_.get(), wide_.get(), source) < 0)
        return {};
    const AVFrame& wide = *wide_;
    const ColourMapping& mapping = *mapping_;
    const bool alpha = wide.format == AV_PIX_FMT_YUVA444P16;
    const auto rows = [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const auto plane = [&](int p) {
                return reinterpret_cast<const uint16_t*>(wide.data[p] + static_cast<ptrdiff_t>(y) * wide.linesize[p]);
            };
            mapping.mapRow(plane(0), plane(1), plane(2), alpha ? plane(3) : nullptr,
                           frame.pixels() + static_cast<ptrdiff_t>(y) * frame.stride(), wide.width);
        }
    };
    constexpr int kRowsPerBand = 32;
    if (threads_ == 1)
        rows(0, wide.height);
    else
        graphics::parallelFor(wide.height, kRowsPerBand, rows);
    return frame;
}

graphics::Frame BgraConverter::convert(const AVFrame* source, int outWidth, int outHeight) {
    if (!source || source->width <= 0 || source->height <= 0)
        return {};
    if (outWidth <= 0 || outHeight <= 0) {
        outWidth = source->width;
        outHeight = source->height;
    }
    const std::optional<PictureColours> mapped = mappedColours(source);
    if (!prepare(source, outWidth, outHeight, mapped))
        return {};
    graphics::Frame frame = pool_->acquire();
    if (!frame)
        return {};
    if (mapped)
        return convertMapped(source, std::move(frame));

    // The scaler writes into the frame's own pixels through a borrowed buffer reference.
    AvFramePtr target(av_frame_alloc());
    if (!target)
        return {};
    target->format = AV_PIX_FMT_BGRA;
    target->width = outWidth;
    target->height = outHeight;
    target->data[0] = frame.pixels();
    target->linesize[0] = frame.stride();
    target->buf[0] =
        av_buffer_create(frame.pixels(), static_cast<size_t>(frame.stride()) * outHeight, noFree, nullptr, 0);
    if (!target->buf[0])
        return {};
    if (sws_scale_frame(sws_.get(), target.get(), source) < 0)
        return {};
    return frame;
}

}  // namespace glimra::media::detail
