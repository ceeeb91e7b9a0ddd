#include <gtest/gtest.h>

#include "platform/foundation/text.h"

namespace glimra::text {
namespace {

TEST(TextTest, CountsUserPerceivedCharacters) {
    const std::pair<std::string_view, size_t> cases[] = {
        {"", 0},
        {"#FF8800", 7},
        {"a\r\nb", 3},                      // CR LF is one character
        {"e\u0301", 1},                     // letter and combining accent
        {"stra\u00DFe", 6},                 // "ß" is one character in two bytes
        {"\U0001F1F8\U0001F1EA", 1},        // a flag: two regional indicators
        {"\U0001F469\u200D\U0001F467", 1},  // two people joined by a zero-width joiner
        {"12\U0001F600", 3},
    };
    for (const auto& [text, count] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(characterCount(text), count);
    }
}

TEST(TextTest, TrimsEverythingButLettersMarksAndNumbersAtTheEnds) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"#FF8800", "FF8800"},
        {"  ff8800\n", "ff8800"},
        {"FF 00 FF", "FF 00 FF"},  // inner characters stay
        {"#", ""},
        {"", ""},
        {"-_- ", ""},
        {"\u00AB\u00E9\u00BB", "\u00E9"},    // guillemets around "é"
        {"\u0301x!", "\u0301x"},             // a mark counts as alphanumeric
        {"(\u2460\u2461)", "\u2460\u2461"},  // circled digits are numbers (No)
        {"\u3000\u03A9\u00A0", "\u03A9"},    // ideographic and no-break spaces
    };
    for (const auto& [text, trimmed] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(trimNonAlphanumerics(text), trimmed);
    }
}

TEST(TextTest, TrimsWhiteSpaceAtTheEnds) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  sink:output \n", "sink:output"},
        {"a b", "a b"},  // inner white space stays
        {" \t\r\n", ""},
        {"", ""},
        {"\u2028\u00A0x\u3000", "x"},  // line separator, no-break and ideographic spaces
        {"#x#", "#x#"},
    };
    for (const auto& [text, trimmed] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(trimWhiteSpace(text), trimmed);
    }
}

TEST(TextTest, UpperCasesFullyAndWithoutTheUsersLanguage) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"don't stop", "DON'T STOP"},
        {"stra\u00DFe", "STRASSE"},
        {"\uFB01x", "FIX"},        // the "fi" ligature becomes two letters
        {"istanbul", "ISTANBUL"},  // no Turkish dotted capital I
        {"\u00E9t\u00E9", "\u00C9T\u00C9"},
        {"", ""},
    };
    for (const auto& [text, upper] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(upperCased(text), upper);
    }
}

TEST(TextTest, FindsIgnoringCaseAndReportsTheRangeInTheSearchedText) {
    struct Case {
        std::string_view text;
        std::string_view pattern;
        size_t from;
        std::optional<Range> found;
    };
    const Case cases[] = {
        {"Hello World", "world", 0, Range{6, 5}},
        {"the cat saw the dog", "THE", 1, Range{12, 3}},
        {"STRASSE", "stra\u00DFe", 0, Range{0, 7}},
        {"gro\u00DFe stra\u00DFe", "STRASSE", 0, Range{7, 7}},  // the match is 7 bytes, the pattern 7 letters
        {"a\u00DF", "s", 0, std::nullopt},                      // half of the folding of "ß" is no match
        {"\u00C5NGSTR\u00D6M", "\u00E5ngstr\u00F6m", 0, Range{0, 10}},
        {"abc", "", 0, std::nullopt},
        {"abc", "c", 3, std::nullopt},
        {"abc", "abcd", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.pattern));
        EXPECT_EQ(findIgnoringCase(c.text, c.pattern, c.from), c.found);
    }
}

TEST(TextTest, ReadsCodePointsAndTheirClasses) {
    const std::string_view text = "a\xFF\u00E9\U0001F600";
    size_t offset = 0;
    EXPECT_EQ(nextCodePoint(text, offset), U'a');
    EXPECT_EQ(nextCodePoint(text, offset), U'\uFFFD');  // a stray byte
    EXPECT_EQ(nextCodePoint(text, offset), U'\u00E9');
    EXPECT_EQ(nextCodePoint(text, offset), U'\U0001F600');
    EXPECT_EQ(offset, text.size());
    EXPECT_EQ(utf16Length("a\u00E9\U0001F600"), 4u);

    for (const char32_t c : {U' ', U'\t', U'\n', U'\v', U'\u0085', U'\u00A0', U'\u2028', U'\u3000'}) {
        EXPECT_TRUE(isWhiteSpace(c)) << static_cast<uint32_t>(c);
    }
    for (const char32_t c : {U'a', U'\u200B', U'\uFEFF'})
        EXPECT_FALSE(isWhiteSpace(c)) << static_cast<uint32_t>(c);
    EXPECT_TRUE(isDecimalDigit(U'7'));
    EXPECT_TRUE(isDecimalDigit(U'\u0663'));  // Arabic-Indic three
    EXPECT_FALSE(isDecimalDigit(U'\u00BD'));
    EXPECT_FALSE(isDecimalDigit(U'x'));
}

TEST(TextTest, CanonicalCompositionMakesEquivalentTextsEqual) {
    EXPECT_EQ(canonicallyComposed("Cafe\u0301"), "Caf\u00E9");
    EXPECT_EQ(canonicallyComposed("Caf\u00E9"), "Caf\u00E9");
    EXPECT_EQ(canonicallyComposed("plain"), "plain");
    EXPECT_EQ(canonicallyComposed(""), "");
}

}  // namespace
}  // namespace glimra::text
