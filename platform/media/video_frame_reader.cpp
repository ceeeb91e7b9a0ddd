#include "platform/media/video_frame_reader.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "platform/media/asset_probe.h"
#include "platform/media/ffmpeg_support.h"

namespace glimra::media {

using detail::AvFramePtr;

namespace {

// How far a file without a usable index reads on rather than seeks.
const MediaTime kReadOnWithoutIndex{2, 1};

// What the pictures a decoder's threads work on at once may take: each frame thread holds a whole
// picture in progress, so the largest pictures (50 MB at 8K) get fewer threads than the machine's
// processors, which pictures of 4K and below still get.
constexpr int64_t kDecodingBytes = int64_t{256} << 20;
// The most frame threads the decoder would choose for itself.
constexpr int kMostDecoderThreads = 16;

// The threads to open the decoder of `stream` with: those asked for, else as many as the decoder
// would choose (0), unless fewer keep its pictures in progress within kDecodingBytes. The size the
// file states can only lower the count; a picture too large to read is refused as the decoder opens.
int decoderThreadsFor(const AVStream& stream, int asked) {
    const AVCodecParameters& parameters = *stream.codecpar;
    const auto format = parameters.format >= 0 ? static_cast<AVPixelFormat>(parameters.format) : AV_PIX_FMT_YUV420P;
    const int64_t pictureBytes = av_image_get_buffer_size(format, parameters.width, parameters.height, 1);
    if (pictureBytes <= 0)
        return asked;
    const int chosen = asked > 0 ? asked : std::min(av_cpu_count() + 1, kMostDecoderThreads);
    const int64_t within = kDecodingBytes / pictureBytes;
    return within >= chosen ? asked : static_cast<int>(std::max<int64_t>(1, within));
}

}  // namespace

struct VideoFrameReader::Impl {
    std::string path;
    std::unique_ptr<detail::InputFile> input;
    AVStream* stream = nullptr;
    detail::CodecContextPtr decoder;
    detail::PacketPtr packet{av_packet_alloc()};
    detail::BgraConverter converter;
    std::optional<TrackClock> clock;  // where the track's clock breaks, if it does
    PixelSize output;
    // Pictures decoded but not yet returned, in order: one read past a seek target, or one whose time
    // was asked for. They stay in the decoder's format until next() returns them.
    std::deque<AvFramePtr> ahead;
    AvFramePtr shown;  // the picture next() returned last, while the decoder reads on from it
    MediaTime seekTarget = MediaTime::invalid();
    bool drained = false;              // the demuxer ran out and the decoder was told so
    bool repositioned = false;         // seek() moved the file, and next() has not yet read after it
    bool repositionedToStart = false;  // the last reposition went to the start of the file
    bool awaitingKey = false;          // packets are dropped up to the next key frame (see reposition)
    bool decodedAny = false;           // the decoder has given a picture since the file was opened

    explicit Impl(int converterThreads) : converter(converterThreads) {}

    MediaTime timeOf(const AVFrame* frame) const {
        int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            pts = frame->pts;
        return input->fileTime(pts, stream->time_base);
    }

    int64_t stampedTimestamp(const MediaTime& time) const {
        return detail::stampedTimestamp(*input, clock ? &*clock : nullptr, time, stream->time_base);
    }

    // While decoding on to a seek target: the time before which unreferenced pictures are skipped,
    // two frames short of the target, so that the picture showing at the target is always decoded.
    // Without an average rate nothing is skipped: the nominal one is only the finest step the
    // timestamps take (a transport stream's clock where pictures come seldom), no picture's length.
    int64_t skipBefore() const {
        const AVRational rate = stream->avg_frame_rate;
        if (!seekTarget.isValid() || rate.num <= 0 || rate.den <= 0)
            return AV_NOPTS_VALUE;
        const MediaTime margin{2 * static_cast<int64_t>(rate.den), rate.num};
        return input->streamTimestamp(seekTarget - margin, stream->time_base);
    }

    // Whether a picture starting at `start` is still showing at `time` because the file plays at a
    // constant frame rate and the next picture starts after `time`.
    bool showsThrough(const MediaTime& start, const MediaTime& time) const {
        const MediaTime length = frameDuration();
        return start.isValid() && length.isValid() && start + length > time;
    }

    MediaTime frameDuration() const {
        const AVRational average = stream->avg_frame_rate, nominal = stream->r_frame_rate;
        if (average.num <= 0 || average.den <= 0 || av_cmp_q(average, nominal) != 0)
            return MediaTime::invalid();
        return {average.den, average.num};
    }

    // Whether decoding on from the picture shown last reaches `time` without more work than a seek,
    // which starts again at the key frame before `time`: true when that key frame lies at or before
    // the picture shown. Only an index that reaches past `time` is trusted (some demuxers index as
    // they read); without one, short jumps read on.
    bool cheaperToReadOn(const MediaTime& time) const {
        if (!shown || drained || time < timeOf(shown.get()))
            return false;
        const int64_t target = stampedTimestamp(time);
        const AVIndexEntry* after = avformat_index_get_entry_from_timestamp(stream, target, 0);
        const AVIndexEntry* key = avformat_index_get_entry_from_timestamp(stream, target, AVSEEK_FLAG_BACKWARD);
        if (after && key && !(clock && clock->steppedBack))
            return key->timestamp <= stampedTimestamp(timeOf(shown.get()));
        return time - timeOf(shown.get()) <= kReadOnWithoutIndex;
    }

    // A picture the decoder refused for its size ends the track: what follows cannot be shown.
    MediaError failure() const {
        return detail::refusedPictureSize(decoder.get()) ? MediaError::PictureTooLarge : MediaError::DecodeFailed;
    }
    // A track that ends without a single picture decoded, its packets rejected as damaged, is no
    // track of pictures that ended: nothing of it could be shown.
    MediaError endOfPictures() const {
        if (detail::refusedPictureSize(decoder.get()))
            return MediaError::PictureTooLarge;
        return !decodedAny && detail::rejectedPacket(decoder.get()) ? MediaError::DecodeFailed
                                                                    : MediaError::EndOfStream;
    }

    MediaResult<AvFramePtr> decodeNext() {
        AvFramePtr frame(av_frame_alloc());
        if (!frame)
            return MediaError::DecodeFailed;
        for (;;) {
            int rc = avcodec_receive_frame(decoder.get(), frame.get());
            if (rc == 0) {
                decodedAny = true;
                return frame;
            }
            if (rc == AVERROR_EOF)
                return endOfPictures();
            if (rc != AVERROR(EAGAIN))
                return failure();
            if (drained)
                return endOfPictures();

            const auto fed = detail::feedNextPacket(input->format(), decoder.get(), stream->index, packet.get(),
                                                    skipBefore(), clock ? &*clock : nullptr, &awaitingKey);
            if (fed == detail::PacketFeed::failed)
                return failure();
            if (fed == detail::PacketFeed::drained)
                drained = true;
        }
    }

    // Where a search for the stream's first packet starts: its start, or the time its first packet is
    // indexed under where that is earlier. A movie fragment indexes its pictures by decoding time,
    // which runs ahead of the pictures' own times when they are reordered; from the start a search
    // that may land on any packet would land on a later one, which no key frame precedes. In a track
    // whose clock steps back, the earliest time may lie further in: there the packet stored first.
    int64_t firstIndexed(int64_t start) const {
        const AVIndexEntry* first = avformat_index_get_entry(stream, 0);
        if (clock && clock->steppedBack) {
            const int count = avformat_index_get_entries_count(stream);
            for (int i = 1; i < count; ++i) {
                const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
                if (first && entry->pos < first->pos)
                    first = entry;
            }
            if (first)
                return first->timestamp;
        }
        return first && first->timestamp < start ? first->timestamp : start;
    }

    // Positions the file at the key frame at or before `time` (the start when there is none) and
    // forgets what was decoded. Files without an index are positioned by a search of their
    // timestamps, which may land after `time` or between key frames: decoding starts at the next key
    // frame, and firstAfterSeek() steps back from there; so does a place another track's index gives
    // where the demuxer finds none in this one's (see seekAtOrBefore). In a track whose clock steps
    // back a timestamp names more than one place: it is read from the start.
    MediaError reposition(const MediaTime& time) {
        const int64_t target = stampedTimestamp(time);
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        const bool atStart = target <= start || (clock && clock->steppedBack);
        awaitingKey = !atStart && detail::seekAtOrBefore(input->format(), stream->index, target);
        if (!awaitingKey) {
            if (const MediaError e = rewind(start); e != MediaError::None)
                return e;
        }
        detail::restartDecoder(decoder.get());
        ahead.clear();
        shown.reset();
        drained = false;
        repositionedToStart = !awaitingKey;
        return MediaError::None;
    }

    // Positions the file at its beginning, before the first key frame or where no index places
    // `time`. A stream that runs on its own clock is searched by decoding times, which can land after
    // its first key frame: its beginning is its first byte. Where the demuxer finds no such place
    // (Matroska's index may name none before the picture's first key frame), the file is read again
    // from its start.
    MediaError rewind(int64_t start) {
        const AVInputFormat& kind = *input->format()->iformat;
        const bool byBytes = (kind.flags & AVFMT_TS_DISCONT) && !(kind.flags & AVFMT_NO_BYTE_SEEK);
        const int rc = byBytes ? av_seek_frame(input->format(), -1, 0, AVSEEK_FLAG_BYTE)
                               : av_seek_frame(input->format(), stream->index, firstIndexed(start),
                                               AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        if (rc >= 0 || (!byBytes && detail::seekAtOrBefore(input->format(), stream->index, start)))
            return MediaError::None;
        return reopen();
    }

    // Opens the file again, positioned at its start.
    MediaError reopen() { return detail::reopenForStream(path, input, stream); }

    // The first picture after a seek to seekTarget: where the file was positioned after the target,
    // or where no picture followed the position (no key frame after it), positions it twice as far
    // back each time, down to the start.
    MediaResult<AvFramePtr> firstAfterSeek() {
        MediaTime back{1, 2};
        for (;;) {
            auto first = take();
            const bool late =
                first ? timeOf(first.value().get()) > seekTarget : first.error() == MediaError::EndOfStream;
            if (!late || repositionedToStart)
                return first;
            back = back + back;
            if (const MediaError e = reposition(seekTarget - back); e != MediaError::None)
                return e;
        }
    }

    // The first picture decoded ahead, else the next one from the decoder.
    MediaResult<AvFramePtr> take() {
        if (ahead.empty())
            return decodeNext();
        AvFramePtr first = std::move(ahead.front());
        ahead.pop_front();
        return first;
    }

    // The picture next() returns next, unconverted: the one showing at a seek's target, else the
    // one after the picture returned last.
    MediaResult<AvFramePtr> pending() {
        // Reading on to a target may end on the picture shown last, when the target still falls in it.
        AvFramePtr current = seekTarget.isValid() ? std::move(shown) : nullptr;
        if (!current) {
            auto taken = std::exchange(repositioned, false) ? firstAfterSeek() : take();
            if (!taken)
                return taken.error();
            current = std::move(taken.value());
        }
        if (!seekTarget.isValid())
            return current;
        for (;;) {
            // At a constant frame rate the next picture starts a frame later: when that is past the
            // target, this one is the picture showing there, and the decoder need not run on to prove it.
            if (showsThrough(timeOf(current.get()), seekTarget))
                break;
            auto following = take();
            if (!following) {
                if (following.error() != MediaError::EndOfStream)
                    return following.error();
                break;
            }
            if (timeOf(following.value().get()) <= seekTarget) {
                current = std::move(following.value());
                continue;
            }
            ahead.push_front(std::move(following.value()));
            break;
        }
        seekTarget = MediaTime::invalid();
        return current;
    }
};

VideoFrameReader::VideoFrameReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoFrameReader::~VideoFrameReader() = default;

MediaResult<std::unique_ptr<VideoFrameReader>> VideoFrameReader::open(const std::string& path,
                                                                      const VideoReaderOptions& options) {
    auto input = detail::InputFile::open(path);
    if (!input)
        return input.error();
    auto impl = std::make_unique<Impl>(options.converterThreads);
    impl->path = path;
    impl->input = std::move(input.value());
    AVFormatContext* format = impl->input->format();

    const int index = options.streamIndex >= 0 ? options.streamIndex
                                               : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0 || index >= static_cast<int>(format->nb_streams) ||
        format->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        return MediaError::NoSuchTrack;
    }
    impl->stream = format->streams[index];
    detail::readOnlyStream(format, index);
    const FileClocks clocks = fileClocks(path);
    if (const TrackClock* clock = clocks.track(index))
        impl->clock = *clock;
    auto decoder = detail::openDecoder(impl->stream, decoderThreadsFor(*impl->stream, options.decoderThreads));
    if (!decoder)
        return decoder.error();
    impl->decoder = std::move(decoder.value());
    if (!impl->packet)
        return MediaError::DecodeFailed;
    impl->output = options.outputSize.isEmpty()
                       ? PixelSize{impl->stream->codecpar->width, impl->stream->codecpar->height}
                       : options.outputSize;
    return std::unique_ptr<VideoFrameReader>(new VideoFrameReader(std::move(impl)));
}

MediaError VideoFrameReader::seek(const MediaTime& time) {
    if (!time.isValid())
        return MediaError::InvalidArgument;
    Impl& d = *impl_;
    if (d.cheaperToReadOn(time)) {
        d.seekTarget = time;
        return MediaError::None;
    }
    if (const MediaError e = d.reposition(time); e != MediaError::None)
        return e;
    d.seekTarget = time;
    d.repositioned = true;
    return MediaError::None;
}

MediaResult<graphics::Frame> VideoFrameReader::next() {
    Impl& d = *impl_;
    auto current = d.pending();
    if (!current)
        return current.error();
    graphics::Frame frame = d.converter.convert(current.value().get(), d.output.width, d.output.height);
    if (!frame)
        return MediaError::DecodeFailed;
    frame.setPresentationTime(d.timeOf(current.value().get()));
    d.shown = std::move(current.value());
    return frame;
}

MediaResult<DecodedPicture> VideoFrameReader::nextPicture() {
    Impl& d = *impl_;
    auto current = d.pending();
    if (!current)
        return current.error();
    DecodedPicture picture = DecodedPicture::referencing(current.value().get(), d.timeOf(current.value().get()));
    if (!picture)
        return MediaError::DecodeFailed;
    d.shown = std::move(current.value());
    return picture;
}

MediaResult<graphics::Frame> VideoFrameReader::convert(const DecodedPicture& picture) {
    Impl& d = *impl_;
    graphics::Frame frame = d.converter.convert(picture.frame(), d.output.width, d.output.height);
    if (!frame)
        return MediaError::DecodeFailed;
    frame.setPresentationTime(picture.presentationTime());
    return frame;
}

MediaResult<MediaTime> VideoFrameReader::nextTime() {
    Impl& d = *impl_;
    if (d.ahead.empty() || d.seekTarget.isValid() || d.repositioned) {
        auto pending = d.pending();
        if (!pending)
            return pending.error();
        d.ahead.push_front(std::move(pending.value()));
    }
    return d.timeOf(d.ahead.front().get());
}

MediaTime VideoFrameReader::constantFrameDuration() const {
    return impl_->frameDuration();
}

int VideoFrameReader::streamIndex() const {
    return impl_->stream->index;
}
PixelSize VideoFrameReader::naturalSize() const {
    return {impl_->stream->codecpar->width, impl_->stream->codecpar->height};
}
AffineTransform VideoFrameReader::preferredTransform() const {
    return shownTransform(impl_->stream);
}
PixelSize VideoFrameReader::outputSize() const {
    return impl_->output;
}

bool VideoFrameReader::opaque() const {
    // An unknown format, a palette (which may hold transparent entries) or an alpha plane: not opaque.
    const auto withoutAlpha = [](int format) {
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
        return descriptor != nullptr && (descriptor->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) == 0;
    };
    const int decoded = impl_->decoder->pix_fmt;
    return withoutAlpha(impl_->stream->codecpar->format) && (decoded == AV_PIX_FMT_NONE || withoutAlpha(decoded));
}

}  // namespace glimra::media
