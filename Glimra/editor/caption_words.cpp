/*
 * Cleans, times and regroups caption words. Words come from two places: text cut at white space,
 * whose new words get even shares of a range, and existing words, which are cleaned, stripped of
 * empty ones and sorted by start. normalizedCaptionWords falls back from the second to the first,
 * and regrouping collects the sorted words in a pending list that is flushed into segments. The
 * functions for callers work on copies and leave the words passed in as they were.
 */
#include "Glimra/editor/caption_words.h"

#include <algorithm>
#include <utility>

#include "Glimra/editor/sort_orders.h"
#include "Glimra/model/caption_text.h"
#include "platform/foundation/text.h"

namespace glimra::editor {

namespace {

using model::CaptionSegment;
using model::CaptionWord;

// The pieces of the text between runs of white space, none of them empty.
std::vector<std::string_view> whiteSpaceSeparatedPieces(std::string_view text) {
    // The pieces are views into the text, so they must not be used after its storage is gone.
    std::vector<std::string_view> pieces;
    size_t pieceStart = 0;
    size_t i = 0;
    while (i < text.size()) {
        size_t next = i;
        // Decoding moves `next` past the whole code point, so a white space character of several
        // bytes is skipped in one step and no piece is cut inside a character.
        if (text::isWhiteSpace(text::nextCodePoint(text, next))) {
            // A second white space in a row finds i equal to pieceStart and adds nothing. For "a",
            // two spaces and "b", the "a" is added at index 1, index 2 only moves the start to 3,
            // and "b" is added after the loop.
            if (i > pieceStart)
                pieces.push_back(text.substr(pieceStart, i - pieceStart));
            pieceStart = next;
        }
        i = next;
    }
    if (text.size() > pieceStart)
        pieces.push_back(text.substr(pieceStart));
    return pieces;
}

// Gives the words consecutive equal shares of start ... end (at least 0.05 s long); the last word
// ends exactly at the end.
void spreadEvenly(std::vector<CaptionWord>& words, double start, double end) {
    if (words.empty())
        return;
    // An empty or reversed range is widened here: start 2.0 with end 1.0 gives 2.05, so each of
    // two words gets 0.025 s.
    const double effectiveEnd = std::max(end, start + kShortestCaptionWordRange);
    const double step = (effectiveEnd - start) / static_cast<double>(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        CaptionWord& word = words[i];
        word.startTime = start + step * static_cast<double>(i);
        // The last word takes the end itself, because start plus the summed steps can miss it by a
        // rounding error.
        word.endTime = i + 1 == words.size() ? effectiveEnd : word.startTime + step;
        word.endTime = std::max(word.endTime, word.startTime);
    }
}

// The word with its text cleaned and an end before its start raised to the start.
CaptionWord cleanedWord(const CaptionWord& word) {
    CaptionWord cleaned = word;
    cleaned.text = model::cleanCaptionText(word.text);
    // The order of the arguments matters for a NaN end: std::max returns its first argument when
    // the comparison is false, so the start is used.
    cleaned.endTime = std::max(word.startTime, word.endTime);
    return cleaned;
}

// The words cleaned, the empty ones dropped, in time order.
std::vector<CaptionWord> cleanedWordsInTimeOrder(const std::vector<CaptionWord>& words) {
    std::vector<CaptionWord> cleaned;
    cleaned.reserve(words.size());
    for (const CaptionWord& word : words) {
        CaptionWord c = cleanedWord(word);
        if (!c.text.empty())
            cleaned.push_back(std::move(c));
    }
    // Regrouping measures each pause against the word before, which only means something in time
    // order.
    sortByStartTime(cleaned);
    return cleaned;
}

// Appends one segment made of the pending words, if any, and empties the pending list.
void flushCaptionWords(std::vector<CaptionWord>& pending, std::vector<CaptionSegment>& segments) {
    if (pending.empty())
        return;
    CaptionSegment segment;
    // The text and both times are read before the words are moved into the segment.
    segment.text = joinCaptionWordTexts(pending);
    segment.startTime = pending.front().startTime;
    segment.endTime = pending.back().endTime;
    segment.words = std::move(pending);
    segments.push_back(std::move(segment));
    // Makes the moved-from list definitely empty, so the caller can go on filling it.
    pending.clear();
}

}  // namespace

std::vector<CaptionWord> evenlySpacedCaptionWords(const std::vector<CaptionWord>& words, double start, double end) {
    std::vector<CaptionWord> spaced = words;
    // A word whose text becomes empty is kept here and still gets its share of the time, so the
    // result has as many words as the input.
    for (CaptionWord& word : spaced)
        word.text = model::cleanCaptionText(word.text);
    spreadEvenly(spaced, start, end);
    return spaced;
}

std::string joinCaptionWordTexts(const std::vector<CaptionWord>& words) {
    std::vector<std::string> texts;
    texts.reserve(words.size());
    for (const CaptionWord& word : words)
        texts.push_back(word.text);
    return model::joinCaptionTokens(texts);
}

std::vector<CaptionSegment> regroupCaptionWords(const std::vector<CaptionWord>& words, int maxWordsPerSegment) {
    // Raised to 1 before the cast, since a negative limit would turn into a huge unsigned one.
    const size_t limit = static_cast<size_t>(std::max(maxWordsPerSegment, 1));
    std::vector<CaptionSegment> segments;
    std::vector<CaptionWord> pending;
    for (CaptionWord& word : cleanedWordsInTimeOrder(words)) {
        // With the last pending word ending at 1.0, a word starting at 1.4 opens a new segment
        // (0.4 s), while one starting at 1.3 joins it.
        if (!pending.empty() &&
            (word.startTime - pending.back().endTime >= kCaptionSegmentPause || pending.size() >= limit))
            flushCaptionWords(pending, segments);
        pending.push_back(std::move(word));
        // A full segment is closed at once: seven words without pauses and a limit of 3 give
        // segments of 3, 3 and 1, the last one from the flush after the loop.
        if (pending.size() >= limit)
            flushCaptionWords(pending, segments);
    }
    flushCaptionWords(pending, segments);
    return segments;
}

std::vector<CaptionWord> normalizedCaptionWords(const CaptionSegment& segment) {
    std::vector<CaptionWord> words = cleanedWordsInTimeOrder(segment.words);
    if (words.empty())
        return makeCaptionWords(segment.text, segment.startTime, segment.endTime, kMadeCaptionWordConfidence);
    return words;
}

std::vector<CaptionWord> makeCaptionWords(std::string_view text, double start, double end, float confidence) {
    std::vector<CaptionWord> words;
    for (const std::string_view piece : whiteSpaceSeparatedPieces(text)) {
        std::string token = model::cleanCaptionText(piece);
        // Dropped before the times are spread, so a piece that is empty after clean-up takes no
        // share of the range.
        if (token.empty())
            continue;
        CaptionWord word;
        word.text = std::move(token);
        word.confidence = confidence;
        words.push_back(std::move(word));
    }
    spreadEvenly(words, start, end);
    return words;
}

std::string collapsedWhiteSpace(std::string_view text) {
    std::string collapsed;
    for (const std::string_view piece : whiteSpaceSeparatedPieces(text)) {
        if (!collapsed.empty())
            collapsed.push_back(' ');
        collapsed.append(piece);
    }
    return collapsed;
}

}  // namespace glimra::editor
