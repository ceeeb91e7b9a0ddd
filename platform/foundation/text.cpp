/*
 * Walks UTF-8 text by code point to count its characters, trim it, change its case or form, and
 * find a pattern in it. The loops advance through nextCodePoint(), which reads malformed bytes as
 * U+FFFD and still moves on, so they end on broken input too. Counting and upper-casing settle
 * plain ASCII by bytes and hand other text to ICU; when ICU fails, the caller gets a simpler
 * answer, not an error. A search runs matchEnd() from one code point after another, comparing two
 * FoldedText streams.
 */
#include "platform/foundation/text.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace glimra::text {
namespace {

bool isAscii(std::string_view text) {
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 is negative: without the cast it would pass
        // for ASCII.
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

bool isAlphanumeric(char32_t c) {
    // Marks belong to the mask so that trimming "e" followed by U+0301 does not cut the accent off
    // its letter.
    constexpr uint32_t kMask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & kMask) != 0;
}

// One character break iterator per thread, made on first use; null when ICU lacks its data.
icu::BreakIterator* characterBreaks() {
    // A failed creation is kept as null too: this thread does not try again, and characterCount()
    // counts code points there from then on.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return iterator.get();
}

size_t codePointCount(std::string_view utf8) {
    size_t count = 0;
    for (size_t offset = 0; offset < utf8.size(); ++count)
        nextCodePoint(utf8, offset);
    return count;
}

// The full case folding of a text, one code point at a time, remembering where in the text the
// folding of the current code point began.
class FoldedText {
public:
    FoldedText(std::string_view utf8, size_t offset) : text_(utf8), offset_(offset) {}

    // The next folded code point; false at the end of the text.
    bool next(UChar32& c) {
        // Both start at 0, so the first call folds the first character.
        if (index_ == count_ && !foldNext())
            return false;
        U16_NEXT(buffer_, index_, count_, c);
        return true;
    }
    // True when every folded code point of the text read so far has been returned.
    bool atCharacterBoundary() const { return index_ == count_; }
    // The byte after the character folded last, even while part of its folding is still to be
    // returned; it marks the end of a match only at a character boundary.
    size_t offset() const { return offset_; }

private:
    bool foldNext() {
        if (offset_ >= text_.size())
            return false;
        const auto c = static_cast<UChar32>(nextCodePoint(text_, offset_));
        index_ = 0;
        if (c < 0x80) {
            buffer_[0] = static_cast<UChar>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            count_ = 1;
            return true;
        }
        UChar source[2];
        int32_t length = 0;
        U16_APPEND_UNSAFE(source, length, c);
        UErrorCode status = U_ZERO_ERROR;
        count_ = u_strFoldCase(buffer_, kCapacity, source, length, U_FOLD_CASE_DEFAULT, &status);
        // A character ICU cannot fold stands for itself. The count goes back to 0 first because
        // the macro writes at that index and advances it.
        if (U_FAILURE(status) || count_ <= 0) {
            count_ = 0;
            U16_APPEND_UNSAFE(buffer_, count_, c);
        }
        return true;
    }

    static constexpr int32_t kCapacity = 8;  // a full folding is at most three characters
    std::string_view text_;
    size_t offset_;
    UChar buffer_[kCapacity] = {};
    int32_t count_ = 0;
    int32_t index_ = 0;
};

// The end of the match of `pattern` starting at `start`, if it matches there.
std::optional<size_t> matchEnd(std::string_view utf8, std::string_view pattern, size_t start) {
    FoldedText text(utf8, start);
    FoldedText wanted(pattern, 0);
    UChar32 want = 0;
    // "STRASSE" against "straße": both sides give s, t, r, a, s, s, e, with "ß" supplying two of
    // them, and the match ends at byte 7.
    while (wanted.next(want)) {
        UChar32 have = 0;
        if (!text.next(have) || have != want)
            return std::nullopt;
    }
    // A match may not end inside the folding of one character ("ß" folds to "ss": "s" is no match).
    if (!text.atCharacterBoundary())
        return std::nullopt;
    return text.offset();
}

}  // namespace

size_t characterCount(std::string_view utf8) {
    if (isAscii(utf8)) {
        size_t count = utf8.size();
        // Among ASCII characters only a carriage return and its line feed form one cluster:
        // "a\r\nb" has 4 bytes and counts 3.
        for (size_t i = 1; i < utf8.size(); ++i) {
            if (utf8[i - 1] == '\r' && utf8[i] == '\n')
                --count;
        }
        return count;
    }
    icu::BreakIterator* breaks = characterBreaks();
    if (!breaks)
        return codePointCount(utf8);
    UErrorCode status = U_ZERO_ERROR;
    UText source = UTEXT_INITIALIZER;
    utext_openUTF8(&source, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    // The iterator outlives this call, but each use sets a new text before moving it. ICU calls do
    // nothing on a failed status, so one check covers opening and setting.
    breaks->setText(&source, status);
    if (U_FAILURE(status)) {
        utext_close(&source);
        return codePointCount(utf8);
    }
    size_t count = 0;
    // first() stands at 0, and each next() that succeeds ends one cluster: "e", U+0301, "x" has
    // ends at bytes 3 and 4, so 2.
    breaks->first();
    while (breaks->next() != icu::BreakIterator::DONE)
        ++count;
    utext_close(&source);
    return count;
}

namespace {

// The text from its first to its last code point that `keeps`.
template <typename Keeps>
std::string_view trimmedTo(std::string_view utf8, Keeps keeps) {
    // The text's size means that nothing was kept yet, as no code point starts there. Trimming
    // white space from "  a b " sets first to 2 and moves end to 3, then 5, which leaves "a b".
    size_t first = utf8.size();
    size_t end = 0;
    size_t offset = 0;
    while (offset < utf8.size()) {
        const size_t start = offset;
        if (keeps(nextCodePoint(utf8, offset))) {
            if (first == utf8.size())
                first = start;
            end = offset;
        }
    }
    if (first == utf8.size())
        return utf8.substr(0, 0);
    return utf8.substr(first, end - first);
}

}  // namespace

std::string_view trimNonAlphanumerics(std::string_view utf8) {
    return trimmedTo(utf8, [](char32_t c) { return isAlphanumeric(c); });
}

std::string_view trimWhiteSpace(std::string_view utf8) {
    return trimmedTo(utf8, [](char32_t c) { return !isWhiteSpace(c); });
}

bool isWhiteSpace(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isDecimalDigit(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool isLayoutControl(char32_t c) {
    return (c >= 0x200E && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

char32_t nextCodePoint(std::string_view utf8, size_t& offset) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    UChar32 c = 0;
    // The macro reads the first byte unchecked, hence the precondition on the offset; the bytes
    // after it are checked against the size.
    U8_NEXT_OR_FFFD(bytes, offset, utf8.size(), c);
    return static_cast<char32_t>(c);
}

std::string upperCased(std::string_view utf8) {
    std::string result;
    // The root locale maps ASCII letters one to one, so the length stays and ICU is not needed.
    if (isAscii(utf8)) {
        result.assign(utf8);
        for (char& c : result) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - ('a' - 'A'));
        }
        return result;
    }
    result.reserve(utf8.size());
    icu::StringByteSink<std::string> sink(&result);
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale: the same rules whatever the user's language.
    icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink, nullptr,
                              status);
    if (U_FAILURE(status))
        return std::string(utf8);
    return result;
}

std::optional<Range> findIgnoringCase(std::string_view utf8, std::string_view pattern, size_t from) {
    if (pattern.empty())
        return std::nullopt;
    size_t start = from;
    while (start < utf8.size()) {
        // The length is that of the text found, not of the pattern: "fi" found in the ligature
        // U+FB01 gives 3 bytes.
        if (const std::optional<size_t> end = matchEnd(utf8, pattern, start))
            return Range{start, *end - start};
        // Moving by whole code points keeps a match from starting inside a character.
        nextCodePoint(utf8, start);
    }
    return std::nullopt;
}

size_t utf16Length(std::string_view utf8) {
    size_t length = 0;
    // A code point above U+FFFF takes a surrogate pair: "a" and U+1F600 give 1 + 2 = 3.
    for (size_t offset = 0; offset < utf8.size();)
        length += nextCodePoint(utf8, offset) > 0xFFFF ? 2 : 1;
    return length;
}

std::string canonicallyComposed(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr)
        return std::string(utf8);
    std::string composed;
    icu::StringByteSink<std::string> sink(&composed);
    nfc->normalizeUTF8(0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink, nullptr, status);
    return U_SUCCESS(status) ? composed : std::string(utf8);
}

}  // namespace glimra::text
