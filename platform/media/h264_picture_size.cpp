#include "platform/media/h264_picture_size.h"

#include <algorithm>
#include <array>
#include <functional>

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

// The fields of a sequence parameter set ahead of its id.
struct SequenceStart {
    uint32_t profile = 0;
    uint32_t constraints = 0;  // constraint_set0_flag in the highest bit
    uint32_t level = 0;
};

std::optional<H264PictureSize> readPictureSize(RbspBitReader& reader, SequenceStart* start = nullptr) {
    const auto profile = reader.bits(8);
    const auto constraintsAndLevel = reader.bits(16);
    if (!profile || !constraintsAndLevel || !reader.ue(kMaxSpsId))
        return std::nullopt;
    if (start)
        *start = {*profile, *constraintsAndLevel >> 8, *constraintsAndLevel & 0xFF};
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

// The most pictures a level's picture buffer holds for a picture of `size`, as a decoder works it
// out (16 for a level it does not know).
uint32_t mostBufferedPictures(const SequenceStart& start, const PixelSize& coded) {
    const bool levelOneB = start.level == 9 || (start.level == 11 && (start.constraints & 0x10) &&
                                                (start.profile == 66 || start.profile == 77 || start.profile == 88));
    static constexpr std::array<std::pair<uint32_t, uint32_t>, 19> kBufferMacroblocks = {{
        {10, 396},    {11, 900},    {12, 2376},   {13, 2376},   {20, 2376},   {21, 4752},  {22, 8100},
        {30, 8100},   {31, 18000},  {32, 20480},  {40, 32768},  {41, 32768},  {42, 34816}, {50, 110400},
        {51, 184320}, {52, 184320}, {60, 696320}, {61, 696320}, {62, 696320},
    }};
    uint32_t macroblocks = levelOneB ? 396 : 0;
    for (const auto& [level, most] : kBufferMacroblocks) {
        if (!levelOneB && level == start.level)
            macroblocks = most;
    }
    const uint64_t picture = uint64_t(coded.width / 16) * uint64_t(coded.height / 16);
    if (macroblocks == 0 || picture == 0)
        return kMaxReferenceFrames;
    return static_cast<uint32_t>(std::min<uint64_t>(macroblocks / picture, kMaxReferenceFrames));
}

bool skipHypotheticalDecoder(RbspBitReader& reader) {
    const auto schedules = reader.ue(31);
    if (!schedules || !reader.bits(8))  // bit_rate_scale, cpb_size_scale
        return false;
    for (uint32_t i = 0; i <= *schedules; ++i) {
        if (!reader.ue(UINT32_MAX - 1) || !reader.ue(UINT32_MAX - 1) || !reader.flag())
            return false;
    }
    return reader.bits(20).has_value();  // the lengths of four delays and offsets
}

// The reordering a sequence parameter set states, read on from its cropping: max_num_reorder_frames
// of its video usability information where it states the stream's restrictions, else what a
// decoder takes (none for the intra profiles, else as many pictures as the level's buffer holds).
std::optional<uint32_t> readReordering(RbspBitReader& reader, const SequenceStart& start, const PixelSize& coded) {
    const bool intra = start.profile == 44 ||
                       ((start.constraints & 0x10) &&
                        (start.profile == 100 || start.profile == 110 || start.profile == 122 || start.profile == 244));
    const uint32_t taken = intra ? 0 : mostBufferedPictures(start, coded);
    const auto usability = reader.flag();
    if (!usability)
        return std::nullopt;
    if (!*usability)
        return taken;
    const auto skipIf = [&reader](const std::function<bool()>& fields) {
        const auto present = reader.flag();
        return present && (!*present || fields());
    };
    const bool read = skipIf([&] {
                          const auto ratio = reader.bits(8);
                          return ratio && (*ratio != 255 || reader.bits(32));
                      }) &&
                      skipIf([&] { return reader.flag().has_value(); }) &&
                      skipIf([&] { return reader.bits(4) && skipIf([&] { return reader.bits(24).has_value(); }); }) &&
                      skipIf([&] { return reader.ue(5) && reader.ue(5); }) &&
                      skipIf([&] { return reader.bits(32) && reader.bits(32) && reader.flag(); });
    if (!read)
        return std::nullopt;
    const auto nalDecoder = reader.flag();
    if (!nalDecoder || (*nalDecoder && !skipHypotheticalDecoder(reader)))
        return std::nullopt;
    const auto vclDecoder = reader.flag();
    if (!vclDecoder || (*vclDecoder && !skipHypotheticalDecoder(reader)))
        return std::nullopt;
    if ((*nalDecoder || *vclDecoder) && !reader.flag())  // low_delay_hrd_flag
        return std::nullopt;
    const auto pictureStructure = reader.flag();
    const auto restricted = reader.flag();
    if (!pictureStructure || !restricted)
        return std::nullopt;
    if (!*restricted)
        return taken;
    // Motion vectors over the picture's edges, bytes per picture, bits per macroblock, the longest
    // vectors; then the reordering.
    if (!reader.flag() || !reader.ue(16) || !reader.ue(16) || !reader.ue(16) || !reader.ue(16))
        return std::nullopt;
    return reader.ue(kMaxReferenceFrames);
}

// Calls `each` with every parameter set of a decoder's setup bytes (see h264StatedSizes).
void forEachParameterSet(std::span<const uint8_t> setup, const std::function<void(std::span<const uint8_t>)>& each) {
    constexpr uint8_t kRecordVersion = 1;
    constexpr size_t kRecordHeader = 6;  // version, profile, compatibility, level, length size, set count
    if (setup.size() < kRecordHeader || setup[0] != kRecordVersion) {
        for (const auto nal : splitNALUnits(setup))
            each(nal);
        return;
    }
    const int count = setup[5] & 0x1f;
    size_t at = kRecordHeader;
    for (int i = 0; i < count && at + 2 <= setup.size(); ++i) {
        const size_t length = (size_t{setup[at]} << 8) | setup[at + 1];
        at += 2;
        if (length > setup.size() - at)
            break;
        each(setup.subspan(at, length));
        at += length;
    }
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
    forEachParameterSet(setup, [&](std::span<const uint8_t> nal) {
        if (const auto size = readH264PictureSize(nal))
            sizes.push_back(*size);
    });
    return sizes;
}

std::optional<uint32_t> h264StatedReordering(std::span<const uint8_t> setup) {
    std::optional<uint32_t> deepest;
    forEachParameterSet(setup, [&](std::span<const uint8_t> nal) {
        if (nal.empty() || (nal[0] & 0x1f) != kNalSps || (nal[0] & 0x80))
            return;
        RbspBitReader reader(nal.subspan(1));
        SequenceStart start;
        const auto size = readPictureSize(reader, &start);
        const auto reordering = size ? readReordering(reader, start, size->coded) : std::nullopt;
        if (reordering)
            deepest = std::max(deepest.value_or(0), *reordering);
    });
    return deepest;
}

}  // namespace glimra::media
