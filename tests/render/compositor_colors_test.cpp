/*
 * Compares two hex colour readers that treat bad input differently. colorFromHex falls back to
 * white when the length is wrong and otherwise uses whatever digits it can read, while
 * ciColorFromHex returns no colour unless the whole text is a number. Both are run over tables of
 * texts, and each colour found must be opaque.
 */
#include <optional>

#include <gtest/gtest.h>

#include "Glimra/render/compositor_colors.h"

namespace glimra::render {
namespace {

// Has no alpha, since expectColor requires 1 for it in each case.
struct Rgb {
    float r, g, b;
};

void expectColor(const graphics::Color& actual, Rgb expected) {
    EXPECT_FLOAT_EQ(actual.r, expected.r);
    EXPECT_FLOAT_EQ(actual.g, expected.g);
    EXPECT_FLOAT_EQ(actual.b, expected.b);
    EXPECT_FLOAT_EQ(actual.a, 1.0f);
}

TEST(CompositorColorsTest, ColorFromHexReadsSixCharactersAndGivesWhiteOtherwise) {
    // Spaces and the # are dropped before the six characters are counted. "#12zz56" stops after
    // 12, which is the number 18 and so lands in blue, the lowest byte.
    const struct Case {
        const char* text;
        Rgb expected;
    } cases[] = {
        {"#FF8000", {1, 128 / 255.0f, 0}},
        {"  ff8000 ", {1, 128 / 255.0f, 0}},
        {"#12zz56", {0, 0, 18 / 255.0f}},  // digits are read up to the first other character
        {" #3b82f6 ", {59 / 255.0f, 130 / 255.0f, 246 / 255.0f}},
        {"GGGGGG", {0, 0, 0}},  // six characters, no digit read
        {"FFF", {1, 1, 1}},
        {"#FF800080", {1, 1, 1}},
        {"", {1, 1, 1}},
        {"#", {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expectColor(colorFromHex(c.text), c.expected);
    }
}

TEST(CompositorColorsTest, CiColorFromHexTakesOnlySixDigitsReadInFull) {
    // A leading sign counts as one of the six characters: "+12345" reads as 012345, and "-00000"
    // is still zero, but "-00001" is negative and refused. # signs are stripped from both ends,
    // spaces are not.
    const struct Case {
        const char* text;
        std::optional<Rgb> expected;
    } cases[] = {
        {"#FF8000", Rgb{1, 128 / 255.0f, 0}},
        {"##00ff00#", Rgb{0, 1, 0}},
        {"+12345", Rgb{1 / 255.0f, 0x23 / 255.0f, 0x45 / 255.0f}},
        {"-00000", Rgb{0, 0, 0}},
        {"-00001", std::nullopt},
        {"FF80001", std::nullopt},
        {"GG0000", std::nullopt},
        {"12zz56", std::nullopt},
        {"0x1234", std::nullopt},
        {" FF8000", std::nullopt},
        {"FFF", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<graphics::Color> color = ciColorFromHex(c.text);
        // Has to stop the test on a mismatch, because the next step reads both optionals.
        ASSERT_EQ(color.has_value(), c.expected.has_value());
        if (color)
            expectColor(*color, *c.expected);
    }
}

}  // namespace
}  // namespace glimra::render
