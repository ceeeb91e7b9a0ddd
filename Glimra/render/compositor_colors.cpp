/*
 * Reads six-digit colour texts in a lenient and a strict way. Both readers reduce the text to one
 * number, which a shared helper splits into channels, and they differ in what they do with
 * malformed text.
 */
#include "Glimra/render/compositor_colors.h"

#include <cstdint>

#include "Glimra/model/hex_digit.h"
#include "platform/foundation/text.h"

namespace glimra::render {
namespace {

// Only the low 24 bits count: 0xFF8000 gives (1, 128/255, 0).
graphics::Color fromRgb(uint64_t rgb) {
    return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
            static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f};
}

}  // namespace

graphics::Color colorFromHex(std::string_view text) {
    const std::string_view trimmed = text::trimNonAlphanumerics(text);
    if (text::characterCount(trimmed) != 6)
        return {1.0f, 1.0f, 1.0f, 1.0f};
    return fromRgb(model::leadingHexNumber(trimmed));
}

std::optional<graphics::Color> ciColorFromHex(std::string_view text) {
    while (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '#')
        text.remove_suffix(1);
    if (text.size() != 6)
        return std::nullopt;
    std::string_view digits = text;
    bool negative = false;
    // The sign is one of the six characters, so "+12345" leaves five digits and reads as 0x012345.
    // "-00000" passes as black.
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    uint64_t value = 0;
    for (const char c : digits) {
        const int digit = model::hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    if (negative && value != 0)
        return std::nullopt;
    return fromRgb(value);
}

}  // namespace glimra::render
