#include <array>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Glimra/model/color.h"

namespace glimra::model {
namespace {

using Bytes = std::array<int, 4>;

Bytes bytesOf(const Color& c) {
    return {static_cast<int>(std::lround(c.red * 255)), static_cast<int>(std::lround(c.green * 255)),
            static_cast<int>(std::lround(c.blue * 255)), static_cast<int>(std::lround(c.alpha * 255))};
}

constexpr Bytes kFallback{-1, -1, -1, -1};  // the reader's own fallback colour

struct ReadCase {
    std::string text;
    Bytes expected;
};

// Both readers apply the same digit rules; they differ only in the fallback.
const ReadCase kReadCases[] = {
    {"#FF8800", {255, 136, 0, 255}},
    {"ff8800", {255, 136, 0, 255}},
    {"  ff8800\n", {255, 136, 0, 255}},
    {"#DD2B23;", {221, 43, 35, 255}},
    {"#F80", {255, 136, 0, 255}},
    {"#abc", {170, 187, 204, 255}},
    {"#FF880080", {255, 136, 0, 128}},  // alpha is the last pair
    {"#GG0000", {0, 0, 0, 255}},        // right length, no digit read
    {"GGGGGGGG", {0, 0, 0, 0}},
    {"12zz56", {0, 0, 18, 255}},                  // the number stops at the first non-digit
    {"12345G", {1, 35, 69, 255}},                 // six characters, number 0x12345
    {"FF 00 FF", {0, 0, 0, 255}},                 // inner spaces stay: eight characters, number 0xFF
    {"0x00FF", {0, 0, 255, 255}},                 // the prefix counts towards the length
    {"0xFF0000", {0, 255, 0, 0}},                 // eight characters
    {"FFF\r\n00", {0, 0x0F, 0xFF, 255}},          // a line break of two bytes is one character
    {"\u00A0#ff8800\u3000", {255, 136, 0, 255}},  // non-ASCII spaces are trimmed
    {"FF880\u00D8", {0x0F, 0xF8, 0x80, 255}},     // a letter of another script is kept and counted
    {"FF880F\u0301", {255, 136, 15, 255}},        // a combining accent joins its letter
    {"\u00B7FF8800\u00B7", {255, 136, 0, 255}},   // punctuation of any script at the ends goes
    {"#FFFF", kFallback},
    {"#", kFallback},
    {"", kFallback},
    {"#12345", kFallback},
    {"1234567890", kFallback},
    {"DD 2B23", kFallback},
};

TEST(ColorTest, ReadersShareTheDigitRulesAndDifferInTheirFallback) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        const Bytes ui = bytesOf(colorFromHex(c.text));
        const Bytes render = bytesOf(renderColorFromHex(c.text));
        if (c.expected == kFallback) {
            EXPECT_EQ(ui, (Bytes{0, 0, 0, 255}));
            EXPECT_EQ(render, (Bytes{255, 255, 255, 255}));
        } else {
            EXPECT_EQ(ui, c.expected);
            EXPECT_EQ(render, c.expected);
        }
    }
}

TEST(ColorTest, ReadsExactFractionsOf255) {
    EXPECT_EQ(colorFromHex("#FF000080"), (Color{1, 0, 0, 128.0 / 255.0}));
}

TEST(ColorTest, WritesSixUpperCaseDigitsRoundingHalvesUpAndClamping) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        Color color;
        std::string expected;
    } cases[] = {
        {{1, 0.5, 0, 1}, "#FF8000"},  // 127.5 goes to 128
        {{0.25, 0.75, 1, 0.2}, "#40BFFF"}, {{0, 0, 0, 0}, "#000000"},
        {{-0.5, 1.5, nan, 1}, "#00FF00"},  {{inf, -inf, 0.002, 1}, "#FF0001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(hexString(c.color), c.expected);
    }
}

TEST(ColorTest, ReadThenWriteGivesTheUpperCaseText) {
    for (const char* text : {"#FF8000", "#ff8000", "#40bfff", "#0a0a0a"}) {
        std::string upper = text;
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(hexString(renderColorFromHex(text)), upper);
    }
}

}  // namespace
}  // namespace glimra::model
