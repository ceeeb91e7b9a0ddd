#include "platform/media/audio_reader.h"

#include "platform/media/asset_probe.h"
#include "platform/media/ffmpeg_support.h"
#include "platform/media/sound_placement.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace glimra::media {

namespace {

struct FifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

AVSampleFormat toAvFormat(const AudioFormat& format) {
    if (format.sampleFormat == SampleFormat::Float32)
        return format.planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
    return format.planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
}

// The highest sample rate delivered. The rates read are those of isReadableSoundFormat: files may
// claim any rate in their headers, and the resampler's set-up time and output grow with the ratio.
constexpr int kMaxSampleRate = 768000;

// The most samples of a decoded frame converted at once, so that what the conversion writes is
// bounded whatever a frame holds.
constexpr int kConvertChunk = 4096;

// Audio decoders need a little of what came before a point to rebuild it, so seeks start early.
constexpr double kSeekPrerollSeconds = 0.1;

// Sample positions are kept within this bound (millions of years at any rate), so that differences
// between them cannot overflow however absurd the timestamps a file carries.
constexpr int64_t kSampleLimit = int64_t{1} << 61;

int64_t clampSample(int64_t sample) {
    return std::clamp(sample, -kSampleLimit, kSampleLimit);
}

// A timestamp rescaled to output samples, or the bound on its side when it does not fit.
int64_t rescaleToSamples(int64_t value, AVRational from, int sampleRate) {
    const int64_t samples = av_rescale_q_rnd(value, from, AVRational{1, sampleRate}, AV_ROUND_NEAR_INF);
    if (samples == INT64_MIN)
        return value < 0 ? -kSampleLimit : kSampleLimit;  // overflow
    return clampSample(samples);
}

// How sound whose channels name no speakers, of any count (as plain WAV files and multichannel
// recorders hold it), goes to the output's channels: each input channel to one output channel in
// turn, the channels that meet there averaged; with fewer input channels than output ones, they
// repeat in turn.
std::vector<double> evenMix(int inChannels, int outChannels) {
    std::vector<double> matrix(static_cast<size_t>(inChannels) * outChannels, 0.0);
    for (int out = 0; out < outChannels; ++out) {
        if (inChannels < outChannels) {
            matrix[static_cast<size_t>(out) * inChannels + out % inChannels] = 1.0;
            continue;
        }
        const int meeting = (inChannels - 1 - out) / outChannels + 1;
        for (int in = out; in < inChannels; in += outChannels)
            matrix[static_cast<size_t>(out) * inChannels + in] = 1.0 / meeting;
    }
    return matrix;
}

// A resampler from one format and layout to another, set up: mixed by speaker where both layouts
// name their speakers and the resampler knows them, else evenly (see evenMix). None when neither
// can be made. (The library takes the layouts by non-const pointer; it leaves them as they are.)
detail::SwrPtr makeResampler(AVChannelLayout& in, AVSampleFormat inFormat, int inRate, AVChannelLayout& out,
                             AVSampleFormat outFormat, int outRate) {
    const bool named = in.order == AV_CHANNEL_ORDER_NATIVE && out.order == AV_CHANNEL_ORDER_NATIVE;
    for (const bool even : {false, true}) {
        if (!even && !named)
            continue;
        SwrContext* made = nullptr;
        const int rc = swr_alloc_set_opts2(&made, &out, outFormat, outRate, &in, inFormat, inRate, 0, nullptr);
        detail::SwrPtr swr(made);
        if (rc < 0 || !swr)
            return {};
        if (even && in.nb_channels != out.nb_channels) {
            const std::vector<double> matrix = evenMix(in.nb_channels, out.nb_channels);
            if (swr_set_matrix(swr.get(), matrix.data(), in.nb_channels) < 0)
                return {};
        }
        if (swr_init(swr.get()) >= 0)
            return swr;
    }
    return {};
}

}  // namespace

struct AudioReader::Impl {
    std::string path;
    std::unique_ptr<detail::InputFile> input;
    AVStream* stream = nullptr;
    detail::CodecContextPtr decoder;
    detail::PacketPtr packet{av_packet_alloc()};
    detail::AvFramePtr frame{av_frame_alloc()};
    detail::SwrPtr swr;
    AVChannelLayout swrInLayout{};
    int swrInRate = 0;
    int swrInFormat = -1;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo;
    std::vector<uint8_t*> scratch;  // plane pointers into scratchData
    std::vector<uint8_t> scratchData;
    AudioFormat format;
    AVChannelLayout outLayout{};

    // Output sample indices count from the file's time 0.
    int64_t fifoStart = 0;  // output sample index of the fifo's first sample
    int64_t target = 0;     // no sample before this index is handed out
    int64_t next = 0;       // the index read() hands out next: silence up to fifoStart, then the fifo
    bool resync = true;     // take the next decoded frame's time as the fifo's position
    // A frame that starts after a gap waits here until the fifo before it has been read; the gap is
    // the silence read() hands out up to fifoStart, so however long it is it takes no memory.
    detail::AvFramePtr held{av_frame_alloc()};
    int64_t heldAt = 0;  // output sample index where the held frame starts
    bool holding = false;
    bool demuxerDone = false;
    bool decoderDone = false;
    // Where gaps are kept and where the track's clock breaks; made when the first gap is met, as
    // it needs to know where the file's picture ends.
    std::optional<SoundPlacement> placement;
    MediaTime pictureEnds = MediaTime::invalid();
    std::optional<bool> stepsBack;    // see clockStepsBack()
    std::optional<TrackClock> clock;  // where the file's clock breaks under this track, if it does

    ~Impl() {
        av_channel_layout_uninit(&swrInLayout);
        av_channel_layout_uninit(&outLayout);
    }

    int64_t outputSampleOf(int64_t pts) const {
        if (pts == AV_NOPTS_VALUE)
            return fifoStart + av_audio_fifo_size(fifo.get());
        int64_t relative = 0;
        if (__builtin_sub_overflow(pts, input->originIn(stream->time_base), &relative))
            relative = pts;
        const int64_t stamped = rescaleToSamples(relative, stream->time_base, format.sampleRate);
        return placement ? clampSample(placement->placed(stamped)) : stamped;
    }

    // Made when first needed, as it needs to know where the file's picture ends.
    SoundPlacement& ensurePlacement() {
        if (!placement) {
            pictureEnds = pictureEnd(path);
            placement.emplace(
                pictureEnds.isValid()
                    ? rescaleToSamples(pictureEnds.value, AVRational{1, pictureEnds.timescale}, format.sampleRate)
                    : -1,
                format.sampleRate);
        }
        return *placement;
    }

    // Where a frame that outputSampleOf() puts at `at` goes after sound ending at `end`, further off
    // than the jitter: see SoundPlacement.
    int64_t follow(int64_t at, int64_t end) { return clampSample(ensurePlacement().follow(at, end)); }

    // Whether the track's timestamps no longer say where a time lies: its clock steps back (met while
    // reading, else found once by soundClockStepsBack).
    bool clockStepsBack() {
        if (placement && placement->steppedBack())
            return true;
        if (!stepsBack)
            stepsBack = soundClockStepsBack(path, stream->index);
        return *stepsBack;
    }

    // Opens the file again, positioned at its start.
    MediaError reopen() { return detail::reopenForStream(path, input, stream); }

    // Finds where output sample `at` lies in a track whose clock steps back by reading its packets
    // from the start as SoundPacketPlacer places them, without decoding them: the first packet whose
    // sound ends after `at` goes to the decoder, and placing goes on from the breaks met before it.
    MediaError readUpTo(int64_t at) {
        if (const MediaError e = reopen(); e != MediaError::None)
            return e;
        AVFormatContext* fmt = input->format();
        const int index = stream->index;
        avcodec_flush_buffers(decoder.get());
        SoundPlacement& placing = ensurePlacement();
        detail::SoundPacketPlacer placer(*input, *stream, pictureEnds);
        const int64_t from = av_rescale(at, detail::kMicroseconds.den, format.sampleRate);
        while (av_read_frame(fmt, packet.get()) >= 0) {
            if (packet->stream_index == index && clock)
                detail::placeByClock(*packet, *clock, stream->time_base);
            if (packet->stream_index == index && placer.place(*packet) && placer.end() > from) {
                placing.reset(av_rescale(placer.shift(), format.sampleRate, detail::kMicroseconds.den));
                const int rc = avcodec_send_packet(decoder.get(), packet.get());
                av_packet_unref(packet.get());
                return rc < 0 && rc != AVERROR_INVALIDDATA ? MediaError::DecodeFailed : MediaError::None;
            }
            av_packet_unref(packet.get());
        }
        demuxerDone = true;
        avcodec_send_packet(decoder.get(), nullptr);
        return MediaError::None;
    }

    bool ensureResampler(const AVFrame* f) {
        // Channels that name no speakers stay so: a default layout would name speakers the file does
        // not (16 channels as hexadecagonal, 24 as 22.2), and mixing by them drops the channels that
        // the output has no place for. They are mixed evenly.
        AVChannelLayout inLayout{};
        if (av_channel_layout_copy(&inLayout, &f->ch_layout) < 0)
            return false;
        if (swr && swrInRate == f->sample_rate && swrInFormat == f->format &&
            av_channel_layout_compare(&inLayout, &swrInLayout) == 0) {
            av_channel_layout_uninit(&inLayout);
            return true;
        }
        swr = makeResampler(inLayout, static_cast<AVSampleFormat>(f->format), f->sample_rate, outLayout,
                            toAvFormat(format), format.sampleRate);
        if (!swr) {
            av_channel_layout_uninit(&inLayout);
            return false;
        }
        av_channel_layout_uninit(&swrInLayout);
        swrInLayout = inLayout;
        swrInRate = f->sample_rate;
        swrInFormat = f->format;
        return true;
    }

    // Runs a frame's samples from `skip` on through the resampler into the fifo, kConvertChunk at a
    // time; a null frame flushes it.
    bool convertIntoFifo(const AVFrame* f, int skip = 0) {
        if (!f)
            return convertChunk(nullptr, 0, 0);
        for (int from = skip; from < f->nb_samples; from += kConvertChunk) {
            if (!convertChunk(f, from, std::min(kConvertChunk, f->nb_samples - from)))
                return false;
        }
        return true;
    }

    bool convertChunk(const AVFrame* f, int skip, int inCount) {
        if (!swr)
            return true;
        std::vector<const uint8_t*> in;
        if (f) {
            const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format));
            const int planes = planar ? f->ch_layout.nb_channels : 1;
            const int step = av_get_bytes_per_sample(static_cast<AVSampleFormat>(f->format)) *
                             (planar ? 1 : f->ch_layout.nb_channels);
            for (int plane = 0; plane < planes; ++plane)
                in.push_back(f->extended_data[plane] + static_cast<ptrdiff_t>(skip) * step);
        }
        const int capacity = swr_get_out_samples(swr.get(), inCount);
        if (capacity <= 0)
            return true;
        int lineSize = 0;
        const int planes = format.planar ? format.channels : 1;
        const int bytes = av_samples_get_buffer_size(&lineSize, format.channels, capacity, toAvFormat(format), 1);
        if (bytes < 0)
            return false;
        scratchData.resize(static_cast<size_t>(bytes));
        scratch.assign(static_cast<size_t>(planes), nullptr);
        if (av_samples_fill_arrays(scratch.data(), &lineSize, scratchData.data(), format.channels, capacity,
                                   toAvFormat(format), 1) < 0) {
            return false;
        }
        const int produced = swr_convert(swr.get(), scratch.data(), capacity, f ? in.data() : nullptr, inCount);
        if (produced < 0)
            return false;
        if (produced > 0 &&
            av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(scratch.data()), produced) < produced) {
            return false;
        }
        return true;
    }

    void dropBeforeTarget() {
        const int64_t excess = target - fifoStart;
        if (excess <= 0)
            return;
        const int available = av_audio_fifo_size(fifo.get());
        const int drop = static_cast<int>(std::min<int64_t>(excess, available));
        av_audio_fifo_drain(fifo.get(), drop);
        fifoStart += drop;
    }

    static int64_t timestampOf(const AVFrame* f) {
        return f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    }

    // Where the next sample given to the resampler lands: after the fifo and what the resampler holds.
    int64_t writtenEnd() const {
        return fifoStart + av_audio_fifo_size(fifo.get()) + (swr ? swr_get_delay(swr.get(), format.sampleRate) : 0);
    }

    // Puts a decoded frame where its timestamp says: after a gap (once what comes before it has been
    // read, see `held`), or with the part that overlaps the sound before it left out. A frame without
    // a timestamp, or within kSoundJitterMilliseconds of the end, follows on directly; so does one after
    // a break in the track's clock, a far jump or a long step back (see SoundPlacement).
    MediaError place(AVFrame* f) {
        if (!isReadableSoundFormat(f->sample_rate, f->ch_layout.nb_channels))
            return MediaError::UnreadableSound;
        if (!ensureResampler(f))
            return MediaError::DecodeFailed;
        const int64_t pts = timestampOf(f);
        const int64_t jitter = int64_t{format.sampleRate} * kSoundJitterMilliseconds / 1000;
        if (resync) {
            // Start the fifo at this frame's time; anything the resampler still held belongs elsewhere.
            swr_init(swr.get());
            av_audio_fifo_reset(fifo.get());
            fifoStart = target;
            if (pts != AV_NOPTS_VALUE) {
                const int64_t at = outputSampleOf(pts);
                fifoStart = at > target + jitter ? follow(at, target) : at;
            }
            resync = false;
        }
        int skip = 0;
        if (pts != AV_NOPTS_VALUE) {
            const int64_t end = writtenEnd();
            int64_t at = outputSampleOf(pts);
            if (at > end + jitter || at < end - jitter)
                at = follow(at, end);
            if (at > end + jitter) {
                const bool flushed = convertIntoFifo(nullptr);
                dropBeforeTarget();
                av_frame_move_ref(held.get(), f);
                heldAt = at;
                holding = true;
                return flushed ? MediaError::None : MediaError::DecodeFailed;
            }
            if (at < end - jitter)
                skip = static_cast<int>(std::min<int64_t>(
                    f->nb_samples, av_rescale_rnd(end - at, f->sample_rate, format.sampleRate, AV_ROUND_NEAR_INF)));
        }
        const bool ok = skip >= f->nb_samples || convertIntoFifo(f, skip);
        av_frame_unref(f);
        if (!ok)
            return MediaError::DecodeFailed;
        dropBeforeTarget();
        return MediaError::None;
    }

    // Once the fifo is empty, the frame held after a gap starts the fifo at its own time.
    MediaError placeHeld() {
        swr_init(swr.get());
        fifoStart = std::max(fifoStart, heldAt);
        holding = false;
        const bool ok = convertIntoFifo(held.get());
        av_frame_unref(held.get());
        if (!ok)
            return MediaError::DecodeFailed;
        dropBeforeTarget();
        return MediaError::None;
    }

    // Decodes until the fifo holds `wanted` samples, a gap follows what it holds, or the track ends.
    MediaError fill(int wanted) {
        while (av_audio_fifo_size(fifo.get()) < wanted) {
            if (holding) {
                if (av_audio_fifo_size(fifo.get()) > 0)
                    break;
                if (const MediaError e = placeHeld(); e != MediaError::None)
                    return e;
                continue;
            }
            if (decoderDone)
                break;
            int rc = avcodec_receive_frame(decoder.get(), frame.get());
            if (rc == 0) {
                if (const MediaError e = place(frame.get()); e != MediaError::None)
                    return e;
                continue;
            }
            if (rc == AVERROR_EOF) {
                decoderDone = true;
                if (!resync && !convertIntoFifo(nullptr))
                    return MediaError::DecodeFailed;
                dropBeforeTarget();
                break;
            }
            if (rc != AVERROR(EAGAIN))
                return MediaError::DecodeFailed;
            if (demuxerDone) {
                decoderDone = true;
                break;
            }
            const auto fed = detail::feedNextPacket(input->format(), decoder.get(), stream->index, packet.get(),
                                                    AV_NOPTS_VALUE, clock ? &*clock : nullptr);
            if (fed == detail::PacketFeed::failed)
                return MediaError::DecodeFailed;
            if (fed == detail::PacketFeed::drained)
                demuxerDone = true;
        }
        return MediaError::None;
    }

    // Hands out up to maxFrames from `next` on into the buffers at an offset of `done` frames: the
    // silence before fifoStart, then the fifo. Returns the count; 0 only at the end.
    MediaResult<int> readSome(uint8_t* const* buffers, int done, int maxFrames) {
        if (const MediaError e = fill(maxFrames); e != MediaError::None)
            return e;
        std::vector<uint8_t*> targets(buffers, buffers + (format.planar ? format.channels : 1));
        const int frameBytes = format.bytesPerSample() * (format.planar ? 1 : format.channels);
        for (uint8_t*& t : targets)
            t += static_cast<ptrdiff_t>(done) * frameBytes;
        // A track that starts after the time asked for, or a gap in it, is silent until the next sample.
        const int silent = static_cast<int>(std::clamp<int64_t>(fifoStart - next, 0, maxFrames));
        if (silent > 0) {
            if (av_samples_set_silence(targets.data(), 0, silent, format.channels, toAvFormat(format)) < 0)
                return MediaError::DecodeFailed;
            next += silent;
        }
        const int count = std::min(maxFrames - silent, av_audio_fifo_size(fifo.get()));
        if (count <= 0)
            return silent;
        for (uint8_t*& t : targets)
            t += static_cast<ptrdiff_t>(silent) * frameBytes;
        const int got = av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(targets.data()), count);
        if (got < 0)
            return MediaError::DecodeFailed;
        fifoStart += got;
        next += got;
        return silent + got;
    }
};

AudioReader::AudioReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioReader::~AudioReader() = default;

MediaResult<std::unique_ptr<AudioReader>> AudioReader::open(const std::string& path,
                                                            const AudioReaderOptions& options) {
    const AudioFormat& format = options.format;
    if (format.sampleRate <= 0 || format.sampleRate > kMaxSampleRate || format.channels <= 0 || format.channels > 16) {
        return MediaError::InvalidArgument;
    }
    auto input = detail::InputFile::open(path);
    if (!input)
        return input.error();
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->input = std::move(input.value());
    impl->format = format;
    AVFormatContext* fmt = impl->input->format();
    const int index = options.streamIndex >= 0 ? options.streamIndex
                                               : av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0 || index >= static_cast<int>(fmt->nb_streams) ||
        fmt->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
        return MediaError::NoSuchTrack;
    }
    impl->stream = fmt->streams[index];
    if (!isReadableSoundFormat(impl->stream->codecpar->sample_rate, impl->stream->codecpar->ch_layout.nb_channels))
        return MediaError::UnreadableSound;
    detail::readOnlyStream(fmt, index);
    const FileClocks clocks = fileClocks(path);
    if (const TrackClock* clock = clocks.track(index))
        impl->clock = *clock;
    auto decoder = detail::openDecoder(impl->stream, 1);
    if (!decoder)
        return decoder.error();
    impl->decoder = std::move(decoder.value());
    av_channel_layout_default(&impl->outLayout, format.channels);
    impl->fifo.reset(av_audio_fifo_alloc(toAvFormat(format), format.channels, 4096));
    if (!impl->packet || !impl->frame || !impl->fifo)
        return MediaError::DecodeFailed;
    return std::unique_ptr<AudioReader>(new AudioReader(std::move(impl)));
}

MediaError AudioReader::seek(const MediaTime& time) {
    if (!time.isValid())
        return MediaError::InvalidArgument;
    Impl& d = *impl_;
    const int64_t target =
        std::max<int64_t>(0, rescaleToSamples(time.value, AVRational{1, time.timescale}, d.format.sampleRate));
    av_audio_fifo_reset(d.fifo.get());
    d.target = target;
    d.fifoStart = d.target;
    d.next = d.target;
    d.resync = true;
    av_frame_unref(d.held.get());
    d.holding = false;
    d.demuxerDone = false;
    d.decoderDone = false;
    const int64_t preroll = std::llround(kSeekPrerollSeconds * d.format.sampleRate);
    if (target > 0 && d.clockStepsBack())
        return d.readUpTo(std::max<int64_t>(0, target - preroll));
    const int64_t prerollStamps = std::max<int64_t>(
        0, av_rescale_q(std::llround(kSeekPrerollSeconds * 1000), AVRational{1, 1000}, d.stream->time_base));
    const int64_t start = d.stream->start_time != AV_NOPTS_VALUE ? d.stream->start_time : 0;
    int64_t ts = 0;
    const int64_t stamped =
        detail::stampedTimestamp(*d.input, d.clock ? &*d.clock : nullptr, time, d.stream->time_base);
    if (__builtin_sub_overflow(stamped, prerollStamps, &ts) || ts < start)
        ts = start;
    // Where no index places the time, the sound is read on from the file's start.
    if (!detail::seekAtOrBefore(d.input->format(), d.stream->index, ts) &&
        av_seek_frame(d.input->format(), d.stream->index, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0) {
        if (const MediaError e = d.reopen(); e != MediaError::None)
            return e;
    }
    avcodec_flush_buffers(d.decoder.get());
    if (d.placement)
        d.placement->reset();
    return MediaError::None;
}

MediaResult<int> AudioReader::read(uint8_t* const* buffers, int maxFrames) {
    if (!buffers || maxFrames < 0)
        return MediaError::InvalidArgument;
    int done = 0;
    while (done < maxFrames) {
        const MediaResult<int> got = impl_->readSome(buffers, done, maxFrames - done);
        if (!got)
            return got.error();
        if (*got == 0)
            break;
        done += *got;
    }
    return done;
}

MediaResult<int> AudioReader::read(float* interleaved, int maxFrames) {
    if (impl_->format.sampleFormat != SampleFormat::Float32 || impl_->format.planar)
        return MediaError::InvalidArgument;
    uint8_t* buffers[1] = {reinterpret_cast<uint8_t*>(interleaved)};
    return read(buffers, maxFrames);
}

MediaResult<int> AudioReader::read(int16_t* interleaved, int maxFrames) {
    if (impl_->format.sampleFormat != SampleFormat::Int16 || impl_->format.planar)
        return MediaError::InvalidArgument;
    uint8_t* buffers[1] = {reinterpret_cast<uint8_t*>(interleaved)};
    return read(buffers, maxFrames);
}

MediaTime AudioReader::position() const {
    return {std::max(impl_->next, impl_->target), impl_->format.sampleRate};
}
const AudioFormat& AudioReader::format() const {
    return impl_->format;
}
int AudioReader::streamIndex() const {
    return impl_->stream->index;
}

MediaResult<std::vector<float>> readAllAudio(const std::string& path, int sampleRate, int channels,
                                             const MediaTime& from) {
    AudioReaderOptions options;
    options.format = {sampleRate, channels, SampleFormat::Float32, false};
    auto reader = AudioReader::open(path, options);
    if (!reader)
        return reader.error();
    if (from.isValid() && !from.isZero()) {
        if (const MediaError e = reader.value()->seek(from); e != MediaError::None)
            return e;
    }
    std::vector<float> samples;
    constexpr int kBlock = 4096;
    for (;;) {
        const size_t used = samples.size();
        samples.resize(used + static_cast<size_t>(kBlock) * channels);
        auto got = reader.value()->read(samples.data() + used, kBlock);
        if (!got)
            return got.error();
        samples.resize(used + static_cast<size_t>(*got) * channels);
        if (*got == 0)
            break;
    }
    return samples;
}

}  // namespace glimra::media
