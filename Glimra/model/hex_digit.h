#pragma once

#include <cstdint>
#include <string_view>

namespace glimra::model {

// The value of a hexadecimal digit of either case, or -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads like an unsigned 64-bit hexadecimal scanner: an optional 0x prefix, then every digit up to
// the first other character (none gives 0). Saturates instead of wrapping on more than 16 digits.
constexpr uint64_t leadingHexNumber(std::string_view text) {
    size_t i = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hexDigitValue(text[2]) >= 0)
        i = 2;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0)
            break;
        if (value > (UINT64_MAX >> 4))
            return UINT64_MAX;
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    return value;
}

}  // namespace glimra::model
