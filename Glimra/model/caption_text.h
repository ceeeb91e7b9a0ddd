#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Glimra/model/caption_segment.h"
#include "Glimra/model/caption_style.h"

// The text a caption shows: clean-up of transcribed word texts, joining words into a line, and
// finding the word being spoken in that line. The compositor calls these for every frame.
//
// Thread: any. Pure functions; each allocates little beyond its result (no pattern is compiled).
namespace glimra::model {

// A range of a text in UTF-16 code units, the unit in which text layout addresses characters.
struct Utf16Range {
    size_t location = 0;
    size_t length = 0;

    bool operator==(const Utf16Range&) const = default;
};

// The text with every special token ("<|en|>": "<|", one or more characters other than "|", "|>")
// and every time tag ("<12.5>": a number between angle brackets) replaced by a space, every run of
// white space (line breaks included) turned into one space, and white space removed at both ends.
std::string cleanCaptionText(std::string_view text);

// The tokens joined with single spaces, skipping empty ones. Closing punctuation (". , ! ? ; : ...
// … ) ] }"), a token beginning with an apostrophe and "n't" attach to the token before without a
// space: "Hello" "," "world" "!" gives "Hello, world!", "do" "n't" gives "don't".
std::string joinCaptionTokens(const std::vector<std::string>& tokens);

// The line a segment shows: its words cleaned and joined, or its cleaned text when no word has any
// text left; upper-cased (fully: "ß" becomes "SS") when the style asks for capitals.
std::string captionDisplayText(const CaptionSegment& segment, const CaptionStyleConfig& style);

// Where in `line` (a captionDisplayText of the segment) the word spoken at `time` stands: the first
// word with startTime <= time < endTime. Words are looked for in order, each after the one before,
// ignoring case, so a repeated word is found at its own place. Nothing when no word is spoken at
// that time or the word is not in the line.
std::optional<Utf16Range> activeCaptionWordRange(std::string_view line, const CaptionSegment& segment,
                                                 const CaptionStyleConfig& style, double time);

}  // namespace glimra::model
