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

// The decoder's own bound on a picture's area (width times height) for a size limit. It checks
// each picture's width rounded up to its row alignment (up to 64 pixels), so the bound allows that
// much more than the limit's area: a 2160-pixel-wide picture is checked as 2176 pixels wide.
int64_t maxPixels(const PictureSizeLimit& limit) {
    constexpr int64_t kRowAlignment = 64;
    const int64_t side = limit.maxSide > 0 ? limit.maxSide : INT_MAX / kRowAlignment;
    const int64_t area = limit.maxArea > 0 ? limit.maxArea : side * side;
    return area + kRowAlignment * side;
}

// The bits of a NAL unit's payload with its emulation prevention bytes taken out (a 3 after two
// zero bytes), read from a bounded copy: no more than kMaxBytes of the payload are ever looked at,
// and a read past what was copied, or of a value outside the range asked for, gives nothing. No
// value read ever sizes anything here: every one is checked against its range as it is read.
class RbspBitReader {
public:
    // Enough for any sequence parameter set up to its cropping fields: twelve scaling lists and a
    // full picture order cycle of the longest codes take less than this.
    static constexpr size_t kMaxBytes = 4096;

    explicit RbspBitReader(std::span<const uint8_t> payload) {
        int zeros = 0;
        for (const uint8_t byte : payload) {
            if (count_ == kMaxBytes)
                break;
            if (zeros >= 2 && byte == 3) {
                zeros = 0;
                continue;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            bytes_[count_++] = byte;
        }
    }

    // n bits (at most 32), most significant first.
    std::optional<uint32_t> bits(int n) {
        if (n < 0 || n > 32 || static_cast<uint64_t>(n) > count_ * 8 - position_)
            return std::nullopt;
        uint64_t value = 0;
        for (int i = 0; i < n; ++i, ++position_)
            value = (value << 1) | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1);
        return static_cast<uint32_t>(value);
    }

    std::optional<bool> flag() {
        const auto bit = bits(1);
        return bit ? std::optional<bool>(*bit != 0) : std::nullopt;
    }

    // An unsigned Exp-Golomb value of at most `max`.
    std::optional<uint32_t> ue(uint32_t max) {
        int zeros = 0;
        for (;;) {
            const auto bit = bits(1);
            if (!bit)
                return std::nullopt;
            if (*bit)
                break;
            if (++zeros > 31)
                return std::nullopt;
        }
        const auto rest = bits(zeros);
        if (!rest)
            return std::nullopt;
        const uint64_t value = (uint64_t{1} << zeros) - 1 + *rest;
        if (value > max)
            return std::nullopt;
        return static_cast<uint32_t>(value);
    }

    // A signed Exp-Golomb value within [min, max].
    std::optional<int32_t> se(int32_t min, int32_t max) {
        const auto code = ue(UINT32_MAX - 1);
        if (!code)
            return std::nullopt;
        const int64_t magnitude = (int64_t{*code} + 1) / 2;
        const int64_t value = (*code % 2 == 1) ? magnitude : -magnitude;
        if (value < min || value > max)
            return std::nullopt;
        return static_cast<int32_t>(value);
    }

private:
    std::array<uint8_t, kMaxBytes> bytes_;
    size_t count_ = 0;
    size_t position_ = 0;  // in bits
};

// Profiles whose sequence parameter sets carry the chroma format, bit depths and scaling lists.
bool hasChromaFields(uint32_t profile) {
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            return true;
        default:
            return false;
    }
}

bool skipScalingList(RbspBitReader& reader, int size) {
    int last = 8;
    int next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            const auto delta = reader.se(-128, 127);
            if (!delta)
                return false;
            next = (last + *delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return true;
}

// No level has pictures this many macroblocks wide or high; larger values are no size at all.
constexpr uint32_t kMaxMacroblocksPerSide = 8192;
// The H.264 ranges of the fields read on the way to the size.
constexpr uint32_t kMaxSpsId = 31;
constexpr uint32_t kMaxPpsId = 255;
constexpr uint32_t kMaxLog2Minus4 = 12;
constexpr uint32_t kMaxReferenceFrames = 16;
constexpr uint32_t kMaxOrderCycle = 255;

std::optional<H264PictureSize> readPictureSize(RbspBitReader& reader) {
    const auto profile = reader.bits(8);
    if (!profile || !reader.bits(16) || !reader.ue(kMaxSpsId))
        return std::nullopt;
    uint32_t chromaFormat = 1;
    bool separateColourPlanes = false;
    if (hasChromaFields(*profile)) {
        const auto format = reader.ue(3);
        if (!format)
            return std::nullopt;
        chromaFormat = *format;
        if (chromaFormat == 3) {
            const auto separate = reader.flag();
            if (!separate)
                return std::nullopt;
            separateColourPlanes = *separate;
        }
        if (!reader.ue(6) || !reader.ue(6) || !reader.flag())  // bit depths, transform bypass
            return std::nullopt;
        const auto scalingMatrix = reader.flag();
        if (!scalingMatrix)
            return std::nullopt;
        if (*scalingMatrix) {
            const int lists = chromaFormat == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                const auto present = reader.flag();
                if (!present || (*present && !skipScalingList(reader, i < 6 ? 16 : 64)))
                    return std::nullopt;
            }
        }
    }
    if (!reader.ue(kMaxLog2Minus4))  // log2_max_frame_num_minus4
        return std::nullopt;
    const auto orderType = reader.ue(2);
    if (!orderType)
        return std::nullopt;
    if (*orderType == 0) {
        if (!reader.ue(kMaxLog2Minus4))
            return std::nullopt;
    } else if (*orderType == 1) {
        if (!reader.flag() || !reader.se(INT32_MIN + 1, INT32_MAX) || !reader.se(INT32_MIN + 1, INT32_MAX))
            return std::nullopt;
        const auto cycle = reader.ue(kMaxOrderCycle);
        if (!cycle)
            return std::nullopt;
        for (uint32_t i = 0; i < *cycle; ++i) {
            if (!reader.se(INT32_MIN + 1, INT32_MAX))
                return std::nullopt;
        }
    }
    if (!reader.ue(kMaxReferenceFrames) || !reader.flag())  // max_num_ref_frames, gaps allowed
        return std::nullopt;
    const auto widthMinus1 = reader.ue(kMaxMacroblocksPerSide - 1);
    const auto heightMinus1 = reader.ue(kMaxMacroblocksPerSide - 1);
    const auto framesOnly = reader.flag();
    if (!widthMinus1 || !heightMinus1 || !framesOnly)
        return std::nullopt;
    if (!*framesOnly && !reader.flag())  // mb_adaptive_frame_field_flag
        return std::nullopt;
    const auto direct8x8 = reader.flag();
    const auto cropping = reader.flag();
    if (!direct8x8 || !cropping)
        return std::nullopt;
    const int64_t fieldFactor = *framesOnly ? 1 : 2;
    const int64_t codedWidth = (int64_t{*widthMinus1} + 1) * 16;
    const int64_t codedHeight = (int64_t{*heightMinus1} + 1) * 16 * fieldFactor;
    int64_t cropWidth = 0;
    int64_t cropHeight = 0;
    if (*cropping) {
        const auto left = reader.ue(UINT32_MAX - 1);
        const auto right = reader.ue(UINT32_MAX - 1);
        const auto top = reader.ue(UINT32_MAX - 1);
        const auto bottom = reader.ue(UINT32_MAX - 1);
        if (!left || !right || !top || !bottom)
            return std::nullopt;
        const uint32_t chromaArrayType = separateColourPlanes ? 0 : chromaFormat;
        const int64_t unitX = (chromaArrayType == 1 || chromaArrayType == 2) ? 2 : 1;
        const int64_t unitY = (chromaArrayType == 1 ? 2 : 1) * fieldFactor;
        cropWidth = unitX * (int64_t{*left} + *right);
        cropHeight = unitY * (int64_t{*top} + *bottom);
    }
    if (cropWidth >= codedWidth || cropHeight >= codedHeight)
        return std::nullopt;
    return H264PictureSize{
        .coded = {static_cast<int>(codedWidth), static_cast<int>(codedHeight)},
        .shown = {static_cast<int>(codedWidth - cropWidth), static_cast<int>(codedHeight - cropHeight)}};
}

// The id of a parameter set: the first field of a picture parameter set, the one after profile and
// level of a sequence parameter set.
std::optional<uint32_t> parameterSetId(const uint8_t* nal, size_t size, int type) {
    RbspBitReader reader({nal + 1, size - 1});
    if (type == kNalSps)
        return reader.bits(24) ? reader.ue(kMaxSpsId) : std::nullopt;
    return reader.ue(kMaxPpsId);
}

}  // namespace

bool PictureSizeLimit::allows(PixelSize size) const {
    if (size.isEmpty())
        return false;
    if (maxSide > 0 && (size.width > maxSide || size.height > maxSide))
        return false;
    return maxArea <= 0 || int64_t{size.width} * size.height <= maxArea;
}

void releaseFreedDecoderMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::optional<H264PictureSize> readH264PictureSize(std::span<const uint8_t> nal) {
    if (nal.empty() || (nal[0] & 0x1f) != kNalSps || (nal[0] & 0x80))
        return std::nullopt;
    RbspBitReader reader(nal.subspan(1));
    return readPictureSize(reader);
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
            decoder->max_pixels = maxPixels(options.sizeLimit);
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
                const auto id = parameterSetId(nal, size, type);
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
