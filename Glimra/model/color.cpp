#include "Glimra/model/color.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace glimra::model {
namespace {

struct Channels {
    uint64_t red;
    uint64_t green;
    uint64_t blue;
    uint64_t alpha;
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads like an unsigned 64-bit hexadecimal scanner: an optional 0x prefix, then every digit up to
// the first other character. Saturates instead of wrapping on more than 16 digits.
uint64_t leadingHexNumber(std::string_view text) {
    size_t i = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hexDigit(text[2]) >= 0)
        i = 2;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0)
            break;
        if (value > (UINT64_MAX >> 4))
            return UINT64_MAX;
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    return value;
}

bool isAsciiAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isLetterMarkOrNumber(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

size_t graphemeCount(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &status);
    size_t count = 0;
    if (U_SUCCESS(status)) {
        ubrk_setUText(breaks, utext, &status);
        if (U_SUCCESS(status)) {
            ubrk_first(breaks);
            while (ubrk_next(breaks) != UBRK_DONE)
                ++count;
        }
    }
    ubrk_close(breaks);
    utext_close(utext);
    return count;
}

std::string_view trimmedUnicodeText(std::string_view text, size_t& count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c >= 0 && isLetterMarkOrNumber(c))
            break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (c >= 0 && isLetterMarkOrNumber(c))
            break;
        end = previous;
    }
    const std::string_view trimmed = text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
    count = graphemeCount(trimmed);
    return trimmed;
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// The text without the non-alphanumeric characters at its two ends, and the number of characters
// (as a reader sees them) that remain. Colour texts are nearly always ASCII, where every character
// is one byte except a carriage return followed by a line feed.
std::string_view trimmedText(std::string_view text, size_t& count) {
    if (!isAscii(text))
        return trimmedUnicodeText(text, count);
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && !isAsciiAlphanumeric(text[begin]))
        ++begin;
    while (end > begin && !isAsciiAlphanumeric(text[end - 1]))
        --end;
    const std::string_view trimmed = text.substr(begin, end - begin);
    count = trimmed.size();
    for (size_t i = 0; i + 1 < trimmed.size(); ++i) {
        if (trimmed[i] == '\r' && trimmed[i + 1] == '\n')
            --count;
    }
    return trimmed;
}

std::optional<Channels> readChannels(std::string_view text) {
    size_t count = 0;
    const std::string_view trimmed = trimmedText(text, count);
    if (count != 3 && count != 6 && count != 8)
        return std::nullopt;
    const uint64_t v = leadingHexNumber(trimmed);
    switch (count) {
        case 3:
            return Channels{((v >> 8) & 0xF) * 17, ((v >> 4) & 0xF) * 17, (v & 0xF) * 17, 255};
        case 6:
            return Channels{(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, 255};
        default:
            return Channels{(v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF};
    }
}

Color colorFromChannels(const Channels& c) {
    return Color{static_cast<double>(c.red) / 255.0, static_cast<double>(c.green) / 255.0,
                 static_cast<double>(c.blue) / 255.0, static_cast<double>(c.alpha) / 255.0};
}

int channelByte(double component) {
    if (!(component > 0))
        return 0;  // also NaN
    if (component >= 1)
        return 255;
    return static_cast<int>(std::round(component * 255.0));
}

}  // namespace

Color colorFromHex(std::string_view text) {
    const std::optional<Channels> channels = readChannels(text);
    return channels ? colorFromChannels(*channels) : Color{0, 0, 0, 1};
}

Color renderColorFromHex(std::string_view text) {
    const std::optional<Channels> channels = readChannels(text);
    return channels ? colorFromChannels(*channels) : Color{1, 1, 1, 1};
}

std::string hexString(const Color& color) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", channelByte(color.red), channelByte(color.green),
                  channelByte(color.blue));
    return buffer;
}

}  // namespace glimra::model
