#include "platform/media/h264_picture_size.h"

#include <array>

#include "platform/media/h264_nal_units.h"

namespace glimra::media {
namespace {

constexpr int kNalSps = 7;
constexpr int kNalPps = 8;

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
        case 144:  // the first High 4:4:4, withdrawn, still in older files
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

}  // namespace

std::optional<H264PictureSize> readH264PictureSize(std::span<const uint8_t> nal) {
    if (nal.empty() || (nal[0] & 0x1f) != kNalSps || (nal[0] & 0x80))
        return std::nullopt;
    RbspBitReader reader(nal.subspan(1));
    return readPictureSize(reader);
}

std::optional<uint32_t> h264ParameterSetId(std::span<const uint8_t> nal) {
    if (nal.empty() || (nal[0] & 0x80))
        return std::nullopt;
    const int type = nal[0] & 0x1f;
    if (type != kNalSps && type != kNalPps)
        return std::nullopt;
    RbspBitReader reader(nal.subspan(1));
    // The first field of a picture parameter set, the one after profile and level of a sequence
    // parameter set.
    if (type == kNalSps)
        return reader.bits(24) ? reader.ue(kMaxSpsId) : std::nullopt;
    return reader.ue(kMaxPpsId);
}

std::vector<H264PictureSize> h264StatedSizes(std::span<const uint8_t> setup) {
    std::vector<H264PictureSize> sizes;
    const auto add = [&](std::span<const uint8_t> nal) {
        if (const auto size = readH264PictureSize(nal))
            sizes.push_back(*size);
    };
    constexpr uint8_t kRecordVersion = 1;
    constexpr size_t kRecordHeader = 6;  // version, profile, compatibility, level, length size, set count
    if (setup.size() < kRecordHeader || setup[0] != kRecordVersion) {
        for (const auto nal : splitNALUnits(setup))
            add(nal);
        return sizes;
    }
    const int count = setup[5] & 0x1f;
    size_t at = kRecordHeader;
    for (int i = 0; i < count && at + 2 <= setup.size(); ++i) {
        const size_t length = (size_t{setup[at]} << 8) | setup[at + 1];
        at += 2;
        if (length > setup.size() - at)
            break;
        add(setup.subspan(at, length));
        at += length;
    }
    return sizes;
}

}  // namespace glimra::media
