#include "platform/media/h264_stream_decoder.h"

#include <array>
#include <climits>
#include <map>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/media/ffmpeg_support.h"

namespace glimra::media {

namespace {

enum NalType : int {
    kNalSlice = 1,
    kNalIdr = 5,
    kNalSei = 6,
    kNalSps = 7,
    kNalPps = 8,
    kNalAud = 9,
    kNalFiller = 12,
};

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

}  // namespace

void releaseFreedDecoderMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

struct H264StreamDecoder::Impl {
    FrameHandler onFrame;
    H264DecoderOptions options;
    detail::CodecContextPtr decoder;
    detail::PacketPtr packet{av_packet_alloc()};
    detail::AvFramePtr decoded{av_frame_alloc()};
    detail::BgraConverter converter;
    std::vector<graphics::Frame> collected;

    // Stream splitting.
    std::vector<uint8_t> buffer;     // bytes not yet cut into NAL units
    size_t scanFrom = 0;             // where the next start-code search begins in buffer
    std::optional<size_t> nalStart;  // payload start of the NAL unit being collected
    MediaTime nalTime = MediaTime::invalid();

    // Access-unit assembly.
    std::vector<uint8_t> unit;  // Annex-B bytes of the access unit being collected
    MediaTime unitTime = MediaTime::invalid();
    bool unitHasSlice = false;
    bool unitChangesParameters = false;

    // Parameter sets by id, as last seen.
    std::map<uint32_t, std::vector<uint8_t>> sps, pps;
    bool waitingForIdr = true;

    // Presentation times travel through the decoder as sequence numbers.
    int64_t sequence = 0;
    std::map<int64_t, MediaTime> times;

    // The stream comes from a peer: nothing it sends may grow without bound. A NAL unit or an access
    // unit larger than this is no picture a camera sends; it is dropped and decoding resumes at the
    // next key frame. Times of units the decoder never answers are forgotten oldest first.
    static constexpr size_t kMaxPendingBytes = 32u << 20;
    static constexpr size_t kMaxPendingTimes = 64;

    int64_t framesDecoded = 0;
    int64_t skipped = 0;
    int64_t sizesRefused = 0;
    std::optional<PixelSize> lastSizeRefused;
    int starts = 0;
    bool failed = false;  // some data in the current call could not be decoded

    Impl(FrameHandler handler, const H264DecoderOptions& opts)
        : onFrame(std::move(handler)), options(opts), converter(opts.converterThreads) {}

    bool openDecoder() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!codec)
            return false;
        decoder.reset(avcodec_alloc_context3(codec));
        if (!decoder)
            return false;
        decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
        decoder->thread_count = 1;  // frame threads would add a picture of delay each
        decoder->time_base = {1, 1};
        decoder->pkt_timebase = {1, 1};
        if (!options.sizeLimit.isOpen())
            decoder->max_pixels = options.sizeLimit.decoderPixels();
        if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
            decoder.reset();
            return false;
        }
        ++starts;
        return true;
    }

    void deliver(AVFrame* frame) {
        MediaTime time = MediaTime::invalid();
        const int64_t key = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (auto it = times.find(key); it != times.end()) {
            time = it->second;
            times.erase(times.begin(), std::next(it));
        }
        graphics::Frame out = converter.convert(frame, options.outputSize.width, options.outputSize.height);
        av_frame_unref(frame);
        if (!out) {
            failed = true;
            return;
        }
        out.setPresentationTime(time);
        ++framesDecoded;
        if (onFrame) {
            onFrame(std::move(out));
        } else {
            collected.push_back(std::move(out));
        }
    }

    void receiveAll() {
        for (;;) {
            const int rc = avcodec_receive_frame(decoder.get(), decoded.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            if (rc < 0) {
                failed = true;
                return;
            }
            deliver(decoded.get());
        }
    }

    void drainDecoder() {
        if (!decoder)
            return;
        avcodec_send_packet(decoder.get(), nullptr);
        receiveAll();
        decoder.reset();
    }

    void sendUnit() {
        if (unit.empty())
            return;
        const bool restart = !decoder || unitChangesParameters;
        if (restart) {
            drainDecoder();
            if (!openDecoder()) {
                failed = true;
                return;
            }
        }
        size_t size = unit.size();
        if (restart) {
            // A new decoder has seen no parameter sets yet: give it every one we know ahead of the unit.
            for (const auto* sets : {&sps, &pps}) {
                for (const auto& [id, bytes] : *sets)
                    size += 4 + bytes.size();
            }
        }
        if (av_new_packet(packet.get(), static_cast<int>(size)) < 0) {
            failed = true;
            return;
        }
        uint8_t* out = packet->data;
        if (restart) {
            for (const auto* sets : {&sps, &pps}) {
                for (const auto& [id, bytes] : *sets) {
                    out = std::copy(std::begin(kStartCode), std::end(kStartCode), out);
                    out = std::copy(bytes.begin(), bytes.end(), out);
                }
            }
        }
        std::copy(unit.begin(), unit.end(), out);
        packet->pts = packet->dts = AV_NOPTS_VALUE;
        if (unitHasSlice) {
            packet->pts = sequence;
            times[sequence++] = unitTime;
            if (times.size() > kMaxPendingTimes)
                times.erase(times.begin());
        }
        const int rc = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (rc < 0 && rc != AVERROR(EAGAIN))
            failed = true;
        receiveAll();
    }

    void completeUnit() {
        if (unitHasSlice || unitChangesParameters)
            sendUnit();
        // Parameter sets alone need not reach the decoder now: a restart hands it all known sets.
        unit.clear();
        unitTime = MediaTime::invalid();
        unitHasSlice = false;
        unitChangesParameters = false;
    }

    void appendToUnit(const uint8_t* nal, size_t size, const MediaTime& time) {
        if (unit.size() + size + sizeof(kStartCode) > kMaxPendingBytes) {
            dropUnit();
            return;
        }
        if (unit.empty())
            unitTime = time;
        if (!unitTime.isValid())
            unitTime = time;
        unit.insert(unit.end(), std::begin(kStartCode), std::end(kStartCode));
        unit.insert(unit.end(), nal, nal + size);
    }

    // Forgets the picture being gathered and waits for the next key frame.
    void dropUnit() {
        ++skipped;
        unit.clear();
        unitTime = MediaTime::invalid();
        unitHasSlice = false;
        unitChangesParameters = false;
        waitingForIdr = true;
        failed = true;
    }

    void rememberParameterSet(std::map<uint32_t, std::vector<uint8_t>>& sets, uint32_t id, const uint8_t* nal,
                              size_t size) {
        std::vector<uint8_t> bytes(nal, nal + size);
        auto it = sets.find(id);
        if (it == sets.end()) {
            // The first sets of a stream start the decoder, later new ids reach it in band.
            if (!decoder)
                unitChangesParameters = true;
            sets.emplace(id, std::move(bytes));
            return;
        }
        if (it->second != bytes) {
            it->second = std::move(bytes);
            unitChangesParameters = true;
            waitingForIdr = true;
        }
    }

    // Whether the limit allows the size the set states; the size it refuses is kept for the caller.
    bool allowsSize(const uint8_t* nal, size_t size) {
        if (options.sizeLimit.isOpen())
            return true;
        const auto pictureSize = readH264PictureSize({nal, size});
        if (pictureSize && options.sizeLimit.allows(pictureSize->coded))
            return true;
        lastSizeRefused = pictureSize ? std::optional(pictureSize->coded) : std::nullopt;
        return false;
    }

    // A sequence parameter set beyond the limit: the sets known so far are forgotten with the
    // picture being gathered, so no slice reaches the decoder until sets within the limit come.
    void refuseSize() {
        ++sizesRefused;
        sps.clear();
        pps.clear();
        dropUnit();
    }

    void handleNal(const uint8_t* nal, size_t size, const MediaTime& time) {
        // Trailing zero bytes belong to the next start code, not to this unit.
        while (size > 0 && nal[size - 1] == 0)
            --size;
        if (size == 0)
            return;
        if (nal[0] & 0x80)
            return;  // forbidden bit: not H.264
        const int type = nal[0] & 0x1f;

        const bool startsUnit =
            type == kNalAud || type == kNalSei || type == kNalSps || type == kNalPps || (type >= 14 && type <= 18);
        if (startsUnit && unitHasSlice)
            completeUnit();

        switch (type) {
            case kNalSps:
            case kNalPps: {
                const auto id = h264ParameterSetId({nal, size});
                if (!id)
                    return;
                if (type == kNalSps && !allowsSize(nal, size)) {
                    refuseSize();
                    return;
                }
                rememberParameterSet(type == kNalSps ? sps : pps, *id, nal, size);
                break;
            }
            case kNalSlice:
            case kNalIdr: {
                if (sps.empty() || pps.empty() || (waitingForIdr && type != kNalIdr)) {
                    ++skipped;
                    // Drop what was gathered for this picture too, so that waiting for a key frame holds
                    // nothing. Parameter sets stay known, and a pending restart still hands them over.
                    unit.clear();
                    unitTime = MediaTime::invalid();
                    return;
                }
                waitingForIdr = false;
                // first_mb_in_slice == 0 (a leading 1 bit) opens a new picture.
                const bool firstSlice = size > 1 && (nal[1] & 0x80);
                if (firstSlice && unitHasSlice)
                    completeUnit();
                appendToUnit(nal, size, time);
                unitHasSlice = true;
                return;
            }
            case kNalFiller:
                return;
            default:
                break;
        }
        appendToUnit(nal, size, time);
    }

    void split(const uint8_t* data, size_t size, const MediaTime& time, bool endOfUnit) {
        // A whole unit with nothing gathered before it is read where it lies, without a copy.
        const bool inPlace = endOfUnit && buffer.empty();
        if (!inPlace)
            buffer.insert(buffer.end(), data, data + size);
        const uint8_t* bytes = inPlace ? data : buffer.data();
        const size_t length = inPlace ? size : buffer.size();
        bool timeUsed = false;
        size_t i = scanFrom;
        while (i + 3 <= length) {
            if (bytes[i + 2] > 1) {
                i += 3;
            } else if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
                if (nalStart)
                    handleNal(bytes + *nalStart, i - *nalStart, nalTime);
                nalStart = i + 3;
                if (!timeUsed) {
                    // The first start code of the call takes its time; units starting later in the same
                    // call have none of their own.
                    nalTime = time;
                    timeUsed = true;
                } else {
                    nalTime = MediaTime::invalid();
                }
                i += 3;
            } else {
                ++i;
            }
        }
        if (endOfUnit && nalStart) {
            handleNal(bytes + *nalStart, length - *nalStart, nalTime);
            nalStart.reset();
            buffer.clear();
            scanFrom = 0;
            return;
        }
        if (nalStart && length - *nalStart > kMaxPendingBytes) {
            // A NAL unit that never ends: drop it and look for the next start code.
            nalStart.reset();
            dropUnit();
        }
        // Keep only the unit in progress and up to two bytes that may open the next start code.
        const size_t keepFrom = nalStart ? *nalStart : (length > 2 ? length - 2 : 0);
        if (inPlace)
            buffer.assign(bytes + keepFrom, bytes + length);
        else
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(keepFrom));
        if (nalStart)
            nalStart = 0;
        scanFrom = buffer.size() > 2 ? buffer.size() - 2 : 0;
    }

    MediaError result() {
        const bool bad = failed;
        failed = false;
        return bad ? MediaError::DecodeFailed : MediaError::None;
    }
};

H264StreamDecoder::H264StreamDecoder(FrameHandler onFrame, const H264DecoderOptions& options)
    : impl_(std::make_unique<Impl>(std::move(onFrame), options)) {
    detail::initialiseFfmpeg();
}

H264StreamDecoder::~H264StreamDecoder() = default;

MediaError H264StreamDecoder::feed(const uint8_t* data, size_t size, const MediaTime& time) {
    if (!data && size > 0)
        return MediaError::InvalidArgument;
    impl_->split(data, size, time, false);
    return impl_->result();
}

MediaError H264StreamDecoder::feedAccessUnit(const uint8_t* data, size_t size, const MediaTime& time) {
    if (!data && size > 0)
        return MediaError::InvalidArgument;
    // Whatever was fed before ends where this unit begins.
    Impl& d = *impl_;
    d.split(data, size, time, true);
    d.completeUnit();
    return d.result();
}

MediaError H264StreamDecoder::flush() {
    Impl& d = *impl_;
    d.split(nullptr, 0, MediaTime::invalid(), true);
    d.completeUnit();
    if (d.decoder) {
        avcodec_send_packet(d.decoder.get(), nullptr);
        d.receiveAll();
        // Makes the drained decoder take input again. It has dropped its reference pictures, so
        // decoding resumes at the next IDR picture.
        avcodec_flush_buffers(d.decoder.get());
        d.waitingForIdr = true;
    }
    return d.result();
}

void H264StreamDecoder::reset() {
    FrameHandler handler = std::move(impl_->onFrame);
    const H264DecoderOptions options = impl_->options;
    impl_ = std::make_unique<Impl>(std::move(handler), options);
}

std::vector<graphics::Frame> H264StreamDecoder::takeFrames() {
    return std::exchange(impl_->collected, {});
}
int64_t H264StreamDecoder::framesDecoded() const {
    return impl_->framesDecoded;
}
int64_t H264StreamDecoder::nalUnitsSkipped() const {
    return impl_->skipped;
}
int64_t H264StreamDecoder::sizesRefused() const {
    return impl_->sizesRefused;
}
std::optional<PixelSize> H264StreamDecoder::lastSizeRefused() const {
    return impl_->lastSizeRefused;
}
int H264StreamDecoder::decoderStarts() const {
    return impl_->starts;
}

}  // namespace glimra::media
