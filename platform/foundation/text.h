#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Unicode-aware handling of UTF-8 text where plain byte or ASCII rules would be wrong: counting
// what a reader sees as characters, trimming by character category, upper-casing and searching
// without regard to case. Backed by ICU; no ICU type appears here.
//
// Thread: any. The functions keep no shared state; characterCount() keeps one break iterator per
// thread so that repeated calls allocate nothing. None of them allocates beyond its result, apart
// from upper-casing text that is not plain ASCII.
namespace glimra::text {

// A byte range of a UTF-8 text.
struct Range {
    size_t offset = 0;
    size_t length = 0;

    size_t end() const { return offset + length; }
    bool operator==(const Range&) const = default;
};

// The number of user-perceived characters (extended grapheme clusters): "e" followed by a
// combining accent is one, a flag made of two regional indicators is one, "\r\n" is one.
size_t characterCount(std::string_view utf8);

// The text without the characters at either end that are not letters, marks or numbers (Unicode
// general categories L, M and N). Everything between the first and the last such character stays.
// The result views into `utf8`.
std::string_view trimNonAlphanumerics(std::string_view utf8);
// The text without the white space (isWhiteSpace) at either end. The result views into `utf8`.
std::string_view trimWhiteSpace(std::string_view utf8);

// Unicode White_Space: spaces of every width, tabs and line breaks, among them U+0085 and U+2028.
bool isWhiteSpace(char32_t c);
// Unicode general category Nd: the digits 0-9 of every script.
bool isDecimalDigit(char32_t c);
// The invisible characters that change how the text around them reads or breaks: the direction
// marks, embeddings, overrides and isolates (U+200E-U+200F, U+202A-U+202E, U+2066-U+2069) and the
// line and paragraph separators (U+2028, U+2029). A name with one can show as another name
// ("a<U+202E>vom.exe" reads "aexe.mov").
bool isLayoutControl(char32_t c);

// The code point starting at `offset`, moving `offset` past it. A malformed sequence reads as
// U+FFFD and moves past the bytes that form it. `offset` must be less than utf8.size().
char32_t nextCodePoint(std::string_view utf8, size_t& offset);

// Full upper-casing by the root locale's rules, independent of the user's language: "ß" becomes
// "SS" and "ﬁ" becomes "FI", so the result may be longer than the text.
std::string upperCased(std::string_view utf8);

// The first occurrence of `pattern` in `utf8` at or after byte `from` (a character boundary),
// comparing full case foldings, so "STRASSE" matches "straße" and "ǅ" matches "dž". The range is
// that of the matched text in `utf8`. An empty pattern is never found.
std::optional<Range> findIgnoringCase(std::string_view utf8, std::string_view pattern, size_t from = 0);

// The length of the text in UTF-16 code units, for callers that address text as UTF-16.
size_t utf16Length(std::string_view utf8);

// The text in Unicode normalisation form C (canonical composition), so that texts that read the
// same compare equal and order by code point alike. Malformed UTF-8 comes back unchanged.
std::string canonicallyComposed(std::string_view utf8);

}  // namespace glimra::text
