/*
 * Reads hexadecimal colour texts into components of 0 to 1 and writes them back as text. Both
 * readers share one parser that reports an unusable length as no value, and each then supplies its
 * own fallback colour.
 */
#include "Glimra/model/color.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "Glimra/model/hex_digit.h"
#include "platform/foundation/text.h"

namespace glimra::model {
namespace {

// Each channel is 0 to 255. The 64-bit type matches the parsed number, so the braces below need no
// narrowing conversion.
struct Channels {
    uint64_t red;
    uint64_t green;
    uint64_t blue;
    uint64_t alpha;
};

std::optional<Channels> readChannels(std::string_view text) {
    const std::string_view trimmed = text::trimNonAlphanumerics(text);
    // Counts characters, not digits: "12G" counts as 3 but parses as 0x12, giving red 0, green 17,
    // blue 34.
    const size_t count = text::characterCount(trimmed);
    if (count != 3 && count != 6 && count != 8)
        return std::nullopt;
    const uint64_t v = leadingHexNumber(trimmed);
    switch (count) {
        case 3:
            // Times 17 doubles a digit, as 0x8 * 17 = 0x88: "F80" gives 255, 136, 0.
            return Channels{((v >> 8) & 0xF) * 17, ((v >> 4) & 0xF) * 17, (v & 0xF) * 17, 255};
        case 6:
            return Channels{(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, 255};
        // Only a count of 8 gets here.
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
    // The checks above keep the product within int range; 0.5 gives 127.5, which rounds to 128.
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
    // Exactly "#", six digits and the terminator; it fits because channelByte never exceeds 255,
    // two digits.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", channelByte(color.red), channelByte(color.green),
                  channelByte(color.blue));
    return buffer;
}

}  // namespace glimra::model
