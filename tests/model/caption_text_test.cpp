/*
 * Follows caption text from raw word tokens to the displayed line, and from there back to the word
 * being spoken. Cleaning strips markers and folds white space, and joining decides where spaces
 * go. The display text uses both, falls back on the segment's own text, and applies upper case if
 * the style asks for it. The range lookup takes that finished line together with the segment and
 * style it came from.
 */
#include <gtest/gtest.h>

#include "Glimra/model/caption_text.h"

namespace glimra::model {
namespace {

// Word i, counted from 0, runs from i to i + 1 seconds, so a time of 3.5 falls in the fourth word.
CaptionSegment segmentOf(std::vector<std::string> texts, std::string text = "") {
    CaptionSegment segment{.text = std::move(text), .startTime = 0, .endTime = static_cast<double>(texts.size())};
    double t = 0;
    for (std::string& word : texts) {
        segment.words.push_back({.text = std::move(word), .startTime = t, .endTime = t + 1});
        t += 1;
    }
    return segment;
}

TEST(CaptionTextTest, CleansTokensTagsAndWhiteSpace) {
    // A time tag with a point needs digits on both sides of it, so "<12.>" and "<.5>" stay as
    // text. White space includes the no-break, line separator, ideographic and next-line
    // characters.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"<|0.00|> Hello <|en|>world <12.5>", "Hello world"},
        {"  a\n\t b  ", "a b"},
        {"a<|x|>b<3>c", "a b c"},  // a removed token still separates
        {"<|>", "<|>"},            // needs a character between the bars
        {"<|a|b|>", "<|a|b|>"},    // no bar inside a token
        {"<12.> <.5> <1.2.3>", "<12.> <.5> <1.2.3>"},
        {"<\u0661\u0662>x", "x"},  // any script's digits make a time tag
        {"\u00A0x\u2028y\u3000\u0085", "x y"},
        {"\u00BFqu\u00E9?", "\u00BFqu\u00E9?"},
        {"", ""},
    };
    for (const auto& [text, cleaned] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(cleanCaptionText(text), cleaned);
    }
}

TEST(CaptionTextTest, JoinsPunctuationAndContractionsWithoutASpace) {
    // Empty tokens leave no gap. Closing marks and endings such as "'t" and "n't" attach to the
    // token before them, while "(" is spaced like a word and "nt" without its apostrophe stands
    // alone.
    const std::pair<std::vector<std::string>, std::string_view> cases[] = {
        {{}, ""},
        {{"", ""}, ""},
        {{"Hello", ",", "world", "!"}, "Hello, world!"},
        {{"don", "'t"}, "don't"},
        {{"do", "n't"}, "don't"},
        {{"(", "hi", ")"}, "( hi)"},
        {{"wait", "\u2026", "what", "...", "?"}, "wait\u2026 what...?"},
        {{",", "", "so"}, ", so"},
        {{"it", "'s", "nt"}, "it's nt"},
    };
    for (const auto& [tokens, joined] : cases) {
        SCOPED_TRACE(joined);
        EXPECT_EQ(joinCaptionTokens(tokens), joined);
    }
}

TEST(CaptionTextTest, ShowsTheWordsOrElseTheSegmentText) {
    const CaptionStyleConfig plain;
    CaptionStyleConfig caps;
    caps.allCaps = true;
    EXPECT_EQ(captionDisplayText(segmentOf({"Hello", "world"}, "ignored"), plain), "Hello world");
    // All three words clean to nothing, so the segment text is shown instead, and it is cleaned as
    // well: its tab becomes a space.
    EXPECT_EQ(captionDisplayText(segmentOf({"<|en|>", " ", "<1.5>"}, " shown\ttext "), plain), "shown text");
    EXPECT_EQ(captionDisplayText(segmentOf({}, "only text"), plain), "only text");
    // Tokens are cleaned before they are joined, so neither the marker nor the empty token adds a
    // space.
    EXPECT_EQ(captionDisplayText(segmentOf({"<|en|>Hi", "", ",", "do", "n't", "go"}), plain), "Hi, don't go");
    EXPECT_EQ(captionDisplayText(segmentOf({"don't", "stop"}), caps), "DON'T STOP");
    // The sharp s becomes "SS", so the upper-cased line is longer than its words and ranges have
    // to be measured in it.
    EXPECT_EQ(captionDisplayText(segmentOf({"gro\u00DF", "stra\u00DFe"}), caps), "GROSS STRASSE");
}

TEST(CaptionTextTest, FindsTheSpokenWordAtItsOwnPlaceInUtf16) {
    const CaptionStyleConfig plain;
    CaptionStyleConfig caps;
    caps.allCaps = true;
    // A range is an offset and a length in UTF-16 units. In the emoji line the first word and its
    // space take 6 units, the emoji 2 as a surrogate pair and the next space 1, so "an" starts at
    // 9.
    const struct {
        std::vector<std::string> words;
        // Held by reference, so plain and caps must outlive the table.
        const CaptionStyleConfig& style;
        double time;
        std::optional<Utf16Range> range;
    } cases[] = {
        {{"the", "cat", "saw", "the", "dog"}, plain, 3.5, Utf16Range{12, 3}},  // the second "the"
        {{"the", "cat", "saw", "the", "dog"}, plain, 0, Utf16Range{0, 3}},
        {{"the", "cat"}, plain, 1, Utf16Range{4, 3}},  // a word's end time belongs to the next word
        {{"the", "cat"}, plain, 2, std::nullopt},      // after the last word
        {{"the", "cat"}, plain, -0.5, std::nullopt},
        {{"Gr\u00FC\u00DFe", "\U0001F600", "an", "\u00D6laf"}, plain, 2.2, Utf16Range{9, 2}},
        {{"Gr\u00FC\u00DFe", "\U0001F600", "an", "\u00D6laf"}, plain, 3, Utf16Range{12, 4}},
        {{"gro\u00DF", "stra\u00DFe"}, caps, 1.5, Utf16Range{6, 7}},  // found in the upper-cased line
        {{"Don't", "don't"}, caps, 1, Utf16Range{6, 5}},
        {{"<|en|>", "hi"}, plain, 0.5, std::nullopt},  // the spoken word has no text
    };
    for (const auto& c : cases) {
        const CaptionSegment segment = segmentOf(c.words);
        // The expected ranges index this joined line and not the separate words.
        const std::string line = captionDisplayText(segment, c.style);
        SCOPED_TRACE(line + " @ " + std::to_string(c.time));
        EXPECT_EQ(activeCaptionWordRange(line, segment, c.style, c.time), c.range);
    }
    EXPECT_EQ(activeCaptionWordRange("anything", CaptionSegment{}, plain, 0), std::nullopt);

    // A word that the walk passes by is looked for once more from the start of the line.
    const CaptionSegment reordered = segmentOf({"world", "hello"});
    // "world" matches at 6, which carries the walk past the "hello" at 0; the second look from the
    // start finds it there.
    EXPECT_EQ(activeCaptionWordRange("hello world", reordered, plain, 1.5), (Utf16Range{0, 5}));
    // Matching ignores case in the line as given.
    EXPECT_EQ(activeCaptionWordRange("HELLO World", reordered, plain, 0.5), (Utf16Range{6, 5}));
}

}  // namespace
}  // namespace glimra::model
