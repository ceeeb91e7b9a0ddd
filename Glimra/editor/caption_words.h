#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Glimra/model/caption_segment.h"

// The word timing of caption segments as the editor's caption operations keep it: words cleaned of
// special tokens and time tags (model::cleanCaptionText), spread evenly over a segment's range,
// joined into the segment's line (model::joinCaptionTokens), and regrouped into segments by pauses
// and a word limit.
//
// Thread: any (pure functions of values).
namespace glimra::editor {

// The shortest range words are spread over, seconds.
inline constexpr double kShortestCaptionWordRange = 0.05;
// A pause at least this long between two words starts a new segment when regrouping, seconds.
inline constexpr double kCaptionSegmentPause = 0.38;
// The confidence of words made from a segment's text.
inline constexpr float kMadeCaptionWordConfidence = 0.9f;

// The words in their order with their ids and confidences, texts cleaned, spread evenly over
// start ... end (over start ... start + 0.05 when end is earlier than that); the last word ends at
// that end. Former times are not looked at.
std::vector<model::CaptionWord> evenlySpacedCaptionWords(const std::vector<model::CaptionWord>& words, double start,
                                                         double end);

// The words' texts joined into one line with natural punctuation spacing.
std::string joinCaptionWordTexts(const std::vector<model::CaptionWord>& words);

// New segments with fresh ids from the words: cleaned, empty ones dropped, in time order, a new
// segment after every pause of 0.38 s or more and whenever one holds `maxWordsPerSegment` words
// (below 1 counts as 1). Each segment spans its first word's start to its last word's end.
std::vector<model::CaptionSegment> regroupCaptionWords(const std::vector<model::CaptionWord>& words,
                                                       int maxWordsPerSegment);

// A segment's words cleaned (an end before its start raised to the start), empty ones dropped, in
// time order; words made from the segment's text over its range when none is left.
std::vector<model::CaptionWord> normalizedCaptionWords(const model::CaptionSegment& segment);

// One new word per white-space separated piece of the text that is not empty after clean-up,
// spread evenly over start ... end like evenlySpacedCaptionWords, each with the confidence.
std::vector<model::CaptionWord> makeCaptionWords(std::string_view text, double start, double end, float confidence);

// The text with every run of white space turned into one space and none at either end.
std::string collapsedWhiteSpace(std::string_view text);

}  // namespace glimra::editor
