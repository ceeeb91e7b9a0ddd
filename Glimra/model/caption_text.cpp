#include "Glimra/model/caption_text.h"

#include <algorithm>
#include <array>

#include "platform/foundation/text.h"

namespace glimra::model {
namespace {

// The end of a special token "<|...|>" starting at `i`, if one starts there.
std::optional<size_t> specialTokenEnd(std::string_view text, size_t i) {
    if (text.compare(i, 2, "<|") != 0)
        return std::nullopt;
    const size_t bar = text.find('|', i + 2);
    if (bar == std::string_view::npos || bar == i + 2 || bar + 1 >= text.size() || text[bar + 1] != '>')
        return std::nullopt;
    return bar + 2;
}

// The offset after a run of decimal digits starting at `i` (i itself when there is none).
size_t digitsEnd(std::string_view text, size_t i) {
    while (i < text.size()) {
        size_t next = i;
        if (!text::isDecimalDigit(text::nextCodePoint(text, next)))
            break;
        i = next;
    }
    return i;
}

// The end of a time tag "<12>" or "<12.5>" starting at `i`, if one starts there.
std::optional<size_t> timeTagEnd(std::string_view text, size_t i) {
    if (text[i] != '<')
        return std::nullopt;
    size_t end = digitsEnd(text, i + 1);
    if (end == i + 1)
        return std::nullopt;
    if (end < text.size() && text[end] == '.') {
        const size_t fractionEnd = digitsEnd(text, end + 1);
        if (fractionEnd > end + 1)
            end = fractionEnd;
    }
    if (end >= text.size() || text[end] != '>')
        return std::nullopt;
    return end + 1;
}

// Appends the cleaned text to `out`, in one pass: tokens, tags and white space all become
// separators, and a separator is written only between two pieces of text.
void appendCleanCaptionText(std::string& out, std::string_view text) {
    bool separator = false;
    bool wroteAny = false;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            std::optional<size_t> end = specialTokenEnd(text, i);
            if (!end)
                end = timeTagEnd(text, i);
            if (end) {
                separator = true;
                i = *end;
                continue;
            }
        }
        size_t next = i;
        if (text::isWhiteSpace(text::nextCodePoint(text, next))) {
            separator = true;
        } else {
            if (separator && wroteAny)
                out.push_back(' ');
            out.append(text.substr(i, next - i));
            separator = false;
            wroteAny = true;
        }
        i = next;
    }
}

bool attachesToPreviousToken(std::string_view token) {
    static constexpr std::array<std::string_view, 11> kClosingMarks = {".",   ",",      "!", "?", ";", ":",
                                                                       "...", "\u2026", ")", "]", "}"};
    for (const std::string_view mark : kClosingMarks) {
        if (token == mark)
            return true;
    }
    return token.front() == '\'' || token == "n't";
}

// Appends a token to a line being joined; an empty token leaves the line as it was.
void appendToken(std::string& line, std::string_view token) {
    if (token.empty())
        return;
    if (!line.empty() && !attachesToPreviousToken(token))
        line.push_back(' ');
    line.append(token);
}

// The cleaned text of a word as it is searched for in the line.
void cleanWordInto(std::string& out, const CaptionWord& word, bool allCaps) {
    out.clear();
    appendCleanCaptionText(out, word.text);
    if (allCaps)
        out = text::upperCased(out);
}

Utf16Range utf16Range(std::string_view line, const text::Range& range) {
    return Utf16Range{text::utf16Length(line.substr(0, range.offset)),
                      text::utf16Length(line.substr(range.offset, range.length))};
}

}  // namespace

std::string cleanCaptionText(std::string_view text) {
    std::string result;
    appendCleanCaptionText(result, text);
    return result;
}

std::string joinCaptionTokens(const std::vector<std::string>& tokens) {
    std::string line;
    for (const std::string& token : tokens)
        appendToken(line, token);
    return line;
}

std::string captionDisplayText(const CaptionSegment& segment, const CaptionStyleConfig& style) {
    // Cleaning never lengthens a text, so one allocation holds the whole line.
    const size_t textLength = segment.text.size();
    size_t wordsLength = 0;
    for (const CaptionWord& word : segment.words)
        wordsLength += word.text.size() + 1;
    std::string line;
    line.reserve(std::max(textLength, wordsLength));
    for (const CaptionWord& word : segment.words) {
        // Clean the word straight onto the end of the line, then fix the space in front of it.
        const size_t before = line.size();
        line.push_back(' ');
        appendCleanCaptionText(line, word.text);
        const std::string_view token = std::string_view(line).substr(before + 1);
        if (token.empty()) {
            line.resize(before);
        } else if (before == 0 || attachesToPreviousToken(token)) {
            line.erase(before, 1);
        }
    }
    if (line.empty())
        appendCleanCaptionText(line, segment.text);
    if (style.allCaps)
        return text::upperCased(line);
    return line;
}

std::optional<Utf16Range> activeCaptionWordRange(std::string_view line, const CaptionSegment& segment,
                                                 const CaptionStyleConfig& style, double time) {
    const CaptionWord* active = nullptr;
    for (const CaptionWord& word : segment.words) {
        if (word.startTime <= time && time < word.endTime) {
            active = &word;
            break;
        }
    }
    if (!active)
        return std::nullopt;
    std::string token;
    size_t position = 0;
    for (const CaptionWord& word : segment.words) {
        cleanWordInto(token, word, style.allCaps);
        if (token.empty() || position >= line.size())
            continue;
        const std::optional<text::Range> found = text::findIgnoringCase(line, token, position);
        if (!found)
            continue;
        if (word.id == active->id)
            return utf16Range(line, *found);
        position = found->end();
    }
    cleanWordInto(token, *active, style.allCaps);
    const std::optional<text::Range> found = text::findIgnoringCase(line, token, 0);
    if (!found)
        return std::nullopt;
    return utf16Range(line, *found);
}

}  // namespace glimra::model
