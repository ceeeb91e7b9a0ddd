/*
 * Checks the word rules that caption editing rests on by calling the functions directly, with no
 * editor: spreading words over a range, making them from text, putting a segment's words in order,
 * joining texts and regrouping. Words come mostly from captionWord(), some with odd times or with
 * tokens in angle brackets, so that a result shows which were kept, cleaned or replaced.
 * expectTimes() allows a tiny rounding error, while ends that must be exact are compared for
 * equality.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Glimra/editor/caption_words.h"
#include "tests/editor/caption_builders.h"

namespace glimra::editor {
namespace {

using model::CaptionSegment;
using model::CaptionWord;
using testing::captionWord;
using testing::wordTexts;

// The length check comes first so the loop cannot index past the expected list. Being an ASSERT,
// it leaves just this helper on failure; the calling test goes on.
void expectTimes(const std::vector<CaptionWord>& words, const std::vector<std::pair<double, double>>& expected) {
    ASSERT_EQ(words.size(), expected.size());
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_NEAR(words[i].startTime, expected[i].first, 1e-12) << "word " << i;
        EXPECT_NEAR(words[i].endTime, expected[i].second, 1e-12) << "word " << i;
    }
}

TEST(CaptionWordsTest, SpreadingKeepsIdentityAndCleansTexts) {
    // The old times, one with its end before its start, count for nothing. The order alone
    // decides, and each word gets 0.6 / 3 = 0.2 s.
    const std::vector<CaptionWord> words{captionWord("<|0.00|>one", 9, 8, 0.3f), captionWord("two", 0, 0),
                                         captionWord("three ", 5, 5)};
    const std::vector<CaptionWord> spread = evenlySpacedCaptionWords(words, 1.0, 1.6);
    expectTimes(spread, {{1.0, 1.2}, {1.2, 1.4}, {1.4, 1.6}});
    EXPECT_EQ(wordTexts(spread), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(spread[0].id, words[0].id);
    EXPECT_EQ(spread[0].confidence, 0.3f);

    // A range shorter than 0.05 s is widened to 0.05 s; the last word ends exactly there.
    expectTimes(evenlySpacedCaptionWords(words, 2.0, 2.0),
                {{2.0, 2.0 + 0.05 / 3}, {2.0 + 0.05 / 3, 2.0 + 0.1 / 3}, {2.0 + 0.1 / 3, 2.05}});
    // A range that ends before it starts counts as too short and is widened from its start.
    EXPECT_EQ(evenlySpacedCaptionWords(words, 2.0, 1.0).back().endTime, 2.05);
    EXPECT_TRUE(evenlySpacedCaptionWords({}, 0, 1).empty());
}

TEST(CaptionWordsTest, MadeWordsSplitAtWhiteSpaceBeforeCleaning) {
    // White space gives five pieces, of which two are tokens that clean away to nothing. They are
    // dropped before the time is shared, so three words split the 0.05 s.
    const std::vector<CaptionWord> made = makeCaptionWords(" a <2> b\n<|x|> c ", 1.0, 1.0, 0.7f);
    EXPECT_EQ(wordTexts(made), (std::vector<std::string>{"a", "b", "c"}));
    expectTimes(made, {{1.0, 1.0 + 0.05 / 3}, {1.0 + 0.05 / 3, 1.0 + 0.1 / 3}, {1.0 + 0.1 / 3, 1.05}});
    EXPECT_EQ(made[2].confidence, 0.7f);
    EXPECT_NE(made[0].id, made[1].id);
    EXPECT_TRUE(makeCaptionWords(" <|en|> \t<3.5> ", 0, 1, 0.9f).empty());
}

TEST(CaptionWordsTest, NormalizedWordsAreCleanedOrderedOrMadeFromTheText) {
    CaptionSegment segment;
    segment.text = "made from text";
    segment.startTime = 2;
    segment.endTime = 3;
    segment.words = {captionWord("later", 2.5, 2.4), captionWord("<|0.00|>", 2.0, 2.1),
                     captionWord("Hello<|1.00|>", 2.1, 2.2), captionWord("a <2> b", 2.2, 2.3)};
    const std::vector<CaptionWord> normalized = normalizedCaptionWords(segment);
    // The clean-up does not split a word.
    EXPECT_EQ(wordTexts(normalized), (std::vector<std::string>{"Hello", "a b", "later"}));
    EXPECT_EQ(normalized[2].endTime, 2.5);  // raised to its start
    EXPECT_EQ(normalized[0].id, segment.words[2].id);

    // No words at all and words that clean away to nothing are treated alike: the text is used
    // instead.
    for (const std::vector<CaptionWord>& words : {std::vector<CaptionWord>{}, {captionWord("<|x|>", 2, 3)}}) {
        segment.words = words;
        const std::vector<CaptionWord> made = normalizedCaptionWords(segment);
        EXPECT_EQ(wordTexts(made), (std::vector<std::string>{"made", "from", "text"}));
        EXPECT_EQ(made[0].confidence, 0.9f);
        EXPECT_EQ(made.back().endTime, 3);
    }
}

TEST(CaptionWordsTest, JoinedTextsFollowPunctuationSpacing) {
    // Commas, closing brackets, dots and contraction endings join the word before them, while an
    // opening bracket keeps a space on both sides.
    std::vector<CaptionWord> words;
    for (const char* text : {"Hello", ",", "don", "'t", "do", "n't", "stop", "\u2026", "(", "ok", ")", "..."})
        words.push_back(captionWord(text, 0, 1));
    EXPECT_EQ(joinCaptionWordTexts(words), "Hello, don't don't stop\u2026 ( ok)...");
    EXPECT_EQ(joinCaptionWordTexts({}), "");
}

TEST(CaptionWordsTest, RegroupingSplitsAtPausesAndTheWordLimit) {
    struct Case {
        std::vector<CaptionWord> words;
        int maxWords;
        std::vector<std::vector<std::string>> expected;
    };
    // The pauses are 0.1 s and 0.4 s, either side of the 0.38 s limit, so even a word limit of 5
    // gives two groups.
    const std::vector<CaptionWord> paused{captionWord("one", 0.0, 0.4), captionWord("two", 0.5, 0.9),
                                          captionWord("three", 1.3, 1.6)};
    // Word limits of 0 and -3 act as 1.
    const Case cases[] = {
        {paused, 5, {{"one", "two"}, {"three"}}},
        {paused, 2, {{"one", "two"}, {"three"}}},
        {paused, 0, {{"one"}, {"two"}, {"three"}}},
        {paused, -3, {{"one"}, {"two"}, {"three"}}},
        // A pause of exactly 0.38 s splits, a shorter one does not.
        {{captionWord("a", 0, 0.5), captionWord("b", 0.88, 1), captionWord("c", 1.37, 2)}, 9, {{"a"}, {"b", "c"}}},
        {{captionWord("a", 0, 1), captionWord("b", 1, 2), captionWord("c", 2, 3), captionWord("d", 3, 4),
          captionWord("e", 4, 5)},
         2,
         {{"a", "b"}, {"c", "d"}, {"e"}}},
        // Stored out of order, with a word that is only a token.
        {{captionWord("world", 1, 1.2), captionWord("<|en|>", 0.5, 0.6), captionWord("hello", 0.9, 1)},
         5,
         {{"hello", "world"}}},
        {{}, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.words.size() << " words, at most " << c.maxWords);
        const std::vector<CaptionSegment> segments = regroupCaptionWords(c.words, c.maxWords);
        ASSERT_EQ(segments.size(), c.expected.size());
        for (size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(wordTexts(segments[i].words), c.expected[i]);
            // A segment's range comes from its own words, so the pause it was split at belongs to
            // neither side.
            EXPECT_EQ(segments[i].startTime, segments[i].words.front().startTime);
            EXPECT_EQ(segments[i].endTime, segments[i].words.back().endTime);
        }
    }
    const std::vector<CaptionSegment> two = regroupCaptionWords(paused, 5);
    EXPECT_EQ(two[0].text, "one two");
    // Segments get ids of their own, while the words inside keep theirs.
    EXPECT_NE(two[0].id, two[1].id);
    EXPECT_EQ(two[0].words[0].id, paused[0].id);
}

TEST(CaptionWordsTest, WhiteSpaceCollapses) {
    // The Unicode line separator counts as white space too, and tokens are not removed at this
    // stage.
    EXPECT_EQ(collapsedWhiteSpace("  Hello \n\t world\u2028again  "), "Hello world again");
    EXPECT_EQ(collapsedWhiteSpace(" \n "), "");
    EXPECT_EQ(collapsedWhiteSpace("<|keep|>  tokens"), "<|keep|> tokens");
}

}  // namespace
}  // namespace glimra::editor
