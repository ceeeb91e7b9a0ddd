#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

// Sequence parameter sets written bit by bit, and key pictures whose stated size is rewritten: what
// a neighbour sends to make a receiver allocate for a picture far larger than the one it holds.
namespace glimra::testing {

// Writes the bits of a NAL unit's payload; nal() adds the header byte, the stop bit and the
// emulation prevention bytes a real stream carries (a 3 after two zero bytes, before 0 to 3).
class NalBitWriter {
public:
    void bits(int count, std::uint64_t value) {
        for (int i = count - 1; i >= 0; --i)
            bit(static_cast<int>((value >> i) & 1));
    }
    void bit(int value) {
        if (used_ % 8 == 0)
            bytes_.push_back(0);
        if (value)
            bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (0x80 >> (used_ % 8)));
        ++used_;
    }
    // Exp-Golomb codes for values up to 2^32 - 2 (ue) and their signed counterparts.
    void ue(std::uint64_t value) {
        const std::uint64_t code = value + 1;
        int length = 0;
        while ((code >> length) > 1)
            ++length;
        bits(length, 0);
        bits(length + 1, code);
    }
    void se(std::int64_t value) {
        ue(value > 0 ? 2 * static_cast<std::uint64_t>(value) - 1 : 2 * static_cast<std::uint64_t>(-value));
    }
    // Written as `count` zero bits then a one and `count` more bits: a code of any length, also
    // those no valid value has.
    void ueWithZeros(int count, std::uint64_t rest) {
        bits(count, 0);
        bit(1);
        bits(count, rest);
    }
    std::size_t bitCount() const { return used_; }

    // The unit: header byte, these bits, the stop bit, escaped.
    std::vector<std::uint8_t> nal(std::uint8_t header) const {
        NalBitWriter ended = *this;
        ended.bit(1);
        while (ended.used_ % 8 != 0)
            ended.bit(0);
        std::vector<std::uint8_t> out{header};
        int zeros = 0;
        for (const std::uint8_t byte : ended.bytes_) {
            if (zeros >= 2 && byte <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(byte);
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t used_ = 0;
};

// Reads the bits of an escaped NAL payload (test side: throws when it runs out).
class NalBitReader {
public:
    explicit NalBitReader(std::span<const std::uint8_t> payload) {
        int zeros = 0;
        for (const std::uint8_t byte : payload) {
            if (zeros >= 2 && byte == 3) {
                zeros = 0;
                continue;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            bytes_.push_back(byte);
        }
    }
    std::uint64_t bits(int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (position_ >= bytes_.size() * 8)
                throw std::out_of_range("parameter set ends early");
            value = (value << 1) | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1);
            ++position_;
        }
        return value;
    }
    std::uint64_t ue() {
        int zeros = 0;
        while (bits(1) == 0)
            ++zeros;
        return (std::uint64_t{1} << zeros) - 1 + bits(zeros);
    }
    // The rest up to the stop bit (the last one bit), copied.
    void copyRestTo(NalBitWriter& writer) {
        std::size_t end = bytes_.size() * 8;
        while (end > position_ && ((bytes_[(end - 1) / 8] >> (7 - (end - 1) % 8)) & 1) == 0)
            --end;
        if (end > position_)
            --end;  // the stop bit
        while (position_ < end)
            writer.bit(static_cast<int>(bits(1)));
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// The access unit with its sequence parameter set rewritten to state width x height (multiples of
// 16 are stated as they are, other sizes cropped from the next multiple of 16). The rest of the
// unit is unchanged, so its slices still hold a picture of the first size. The set must be one
// without scaling lists and with picture order type 0 or 2, as the test encoder writes them.
inline std::vector<std::uint8_t> withStatedSize(std::span<const std::uint8_t> unit, int width, int height) {
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    while (i < unit.size()) {
        // Find the start code at i and the next one.
        std::size_t start = i;
        while (start + 3 <= unit.size() && !(unit[start] == 0 && unit[start + 1] == 0 && unit[start + 2] == 1))
            ++start;
        if (start + 3 > unit.size()) {
            out.insert(out.end(), unit.begin() + static_cast<std::ptrdiff_t>(i), unit.end());
            break;
        }
        std::size_t next = start + 3;
        while (next + 3 <= unit.size() && !(unit[next] == 0 && unit[next + 1] == 0 && unit[next + 2] == 1))
            ++next;
        if (next + 3 > unit.size())
            next = unit.size();
        std::size_t end = next;
        while (end > start + 3 && next != unit.size() && unit[end - 1] == 0)
            --end;  // the zero of a four-byte start code belongs to the next unit
        out.insert(out.end(), unit.begin() + static_cast<std::ptrdiff_t>(i),
                   unit.begin() + static_cast<std::ptrdiff_t>(start + 3));
        const std::span<const std::uint8_t> nal = unit.subspan(start + 3, end - start - 3);
        if (nal.empty() || (nal[0] & 0x1F) != 7) {
            out.insert(out.end(), nal.begin(), nal.end());
        } else {
            NalBitReader in(nal.subspan(1));
            NalBitWriter w;
            const std::uint64_t profile = in.bits(8);
            w.bits(8, profile);
            w.bits(16, in.bits(16));
            w.ue(in.ue());  // id
            if (profile == 100 || profile == 110 || profile == 122 || profile == 244) {
                const std::uint64_t chroma = in.ue();
                w.ue(chroma);
                if (chroma == 3)
                    w.bit(static_cast<int>(in.bits(1)));
                w.ue(in.ue());
                w.ue(in.ue());
                w.bit(static_cast<int>(in.bits(1)));
                if (in.bits(1) != 0)
                    throw std::invalid_argument("scaling lists are not rewritten");
                w.bit(0);
            }
            w.ue(in.ue());  // log2_max_frame_num_minus4
            const std::uint64_t order = in.ue();
            w.ue(order);
            if (order == 0)
                w.ue(in.ue());
            else if (order == 1)
                throw std::invalid_argument("picture order type 1 is not rewritten");
            w.ue(in.ue());  // max_num_ref_frames
            w.bit(static_cast<int>(in.bits(1)));
            (void)in.ue();  // the size, as it was
            (void)in.ue();
            const bool framesOnly = in.bits(1) != 0;
            if (!framesOnly)
                (void)in.bits(1);
            const int direct = static_cast<int>(in.bits(1));
            if (in.bits(1) != 0) {
                for (int crop = 0; crop < 4; ++crop)
                    (void)in.ue();
            }
            const int codedWidth = (width + 15) / 16;
            const int codedHeight = (height + 15) / 16;
            w.ue(static_cast<std::uint64_t>(codedWidth - 1));
            w.ue(static_cast<std::uint64_t>(codedHeight - 1));
            w.bit(1);  // frames only
            w.bit(direct);
            const int cropRight = (codedWidth * 16 - width) / 2;
            const int cropBottom = (codedHeight * 16 - height) / 2;
            w.bit(cropRight != 0 || cropBottom != 0);
            if (cropRight != 0 || cropBottom != 0) {
                w.ue(0);
                w.ue(static_cast<std::uint64_t>(cropRight));
                w.ue(0);
                w.ue(static_cast<std::uint64_t>(cropBottom));
            }
            in.copyRestTo(w);
            const std::vector<std::uint8_t> rewritten = w.nal(nal[0]);
            out.insert(out.end(), rewritten.begin(), rewritten.end());
        }
        i = end;
    }
    return out;
}

}  // namespace glimra::testing
