/*
 * Converts bytes to padded base64 text and back, three bytes to four characters at a time, through
 * a 32-bit value that holds the group in its low 24 bits. One alphabet string drives both
 * directions: the encoder indexes it, and the decode table is its inverse, built at compile time.
 * The decoder returns nothing at the first malformed group, dropping the bytes it had already
 * produced.
 */
#include "platform/foundation/base64.h"

#include <array>

namespace glimra {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeDecodeTable() {
    std::array<int8_t, 256> table{};
    for (auto& entry : table)
        entry = -1;
    // Stops at 64 because the literal also holds a terminating NUL, which must stay at -1.
    for (int i = 0; i < 64; ++i)
        table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr std::array<int8_t, 256> kDecode = makeDecodeTable();

}  // namespace

std::string base64Encode(const uint8_t* data, size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    // One byte fills two characters, the second padded with four zero bits: 0x4D becomes "TQ==".
    if (size - i == 1) {
        const uint32_t v = uint32_t{data[i]} << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.append("==");
    } else if (size - i == 2) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        // Only the last group may end in '='; elsewhere the table gives -1 for it and the text is
        // refused.
        if (last && text[i + 3] == '=')
            padding = text[i + 2] == '=' ? 2 : 1;
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            // Padded places shift in zeros, so the decoded bytes sit at the same bit positions in
            // every group.
            if (k >= 4 - padding) {
                v <<= 6;
                continue;
            }
            const int8_t d = kDecode[static_cast<uint8_t>(text[i + static_cast<size_t>(k)])];
            if (d < 0)
                return std::nullopt;
            v = (v << 6) | static_cast<uint32_t>(d);
        }
        out.push_back(static_cast<uint8_t>(v >> 16));
        if (padding < 2)
            out.push_back(static_cast<uint8_t>(v >> 8));
        if (padding < 1)
            out.push_back(static_cast<uint8_t>(v));
        // Bits that the padding says are unused must be zero.
        if (padding == 1 && (v & 0xFF) != 0)
            return std::nullopt;
        // "TR==" gives 0x4D1000, whose low 16 bits are not zero, so only "TQ==" decodes to 0x4D.
        if (padding == 2 && (v & 0xFFFF) != 0)
            return std::nullopt;
    }
    return out;
}

}  // namespace glimra
