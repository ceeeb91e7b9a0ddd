/*
 * Builds, checks and takes apart URLs kept as plain text. fileUrl() encodes a path into text and
 * path() decodes it again, so the characters one leaves alone must be ones the other does not
 * treat specially. parse() only accepts or refuses and never rewrites; the JSON decoder goes
 * through it. standardizedPath() and lastPathComponent() both work on the decoded result of
 * path().
 */
#include "Glimra/model/url.h"

#include <filesystem>

#include "Glimra/model/hex_digit.h"

namespace glimra::model {
namespace {

// Must stay in lower case, as startsWithIgnoringCase() lowers only the text and not the prefix.
constexpr std::string_view kFileScheme = "file://";

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Unreserved characters, the sub-delimiters and the separators a path keeps as they are.
bool keptInPath(char c) {
    // "%", "?" and "#" are deliberately not in the set: path() would read the first as an escape
    // and cut the path at the other two.
    return isAsciiLetter(c) || isAsciiDigit(c) ||
           std::string_view("-._~!$&'()*+,=:@/").find(c) != std::string_view::npos;
}

// Accepts a letter followed by letters, digits, "+", "-" or "." up to the first colon. "mailto:x"
// passes; "/home/a:b" fails on its first character.
bool hasScheme(std::string_view text) {
    if (text.empty() || !isAsciiLetter(text[0]))
        return false;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':')
            return true;
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (a != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

Url Url::fileUrl(std::string_view absolutePath) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(kFileScheme);
    text.reserve(kFileScheme.size() + absolutePath.size());
    for (const char c : absolutePath) {
        if (keptInPath(c)) {
            text += c;
        } else {
            // A plain char may be signed, and a negative value would index outside kDigits. The
            // UTF-8 bytes of "é" become "%C3%A9", a space "%20".
            const auto byte = static_cast<unsigned char>(c);
            text += '%';
            text += kDigits[byte >> 4];
            text += kDigits[byte & 0xF];
        }
    }
    return Url{std::move(text)};
}

std::optional<Url> Url::parse(std::string_view text) {
    if (!hasScheme(text))
        return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte <= 0x20 || byte >= 0x7F || text[i] == '"' || text[i] == '<' || text[i] == '>' || text[i] == '\\' ||
            text[i] == '^' || text[i] == '`' || text[i] == '{' || text[i] == '|' || text[i] == '}') {
            return std::nullopt;
        }
        // The length test comes first so that a "%" near the end, as in "a:%4", is refused without
        // reading past the text.
        if (text[i] == '%' &&
            (i + 2 >= text.size() || hexDigitValue(text[i + 1]) < 0 || hexDigitValue(text[i + 2]) < 0)) {
            return std::nullopt;
        }
    }
    return Url{std::string(text)};
}

bool Url::isFileUrl() const {
    return startsWithIgnoringCase(text, kFileScheme);
}

std::string Url::path() const {
    std::string_view rest = text;
    const size_t authority = rest.find("://");
    if (authority == std::string_view::npos)
        return {};
    rest = rest.substr(authority + 3);
    // Query and fragment are cut off before decoding, so an encoded "%3F" stays in the path as a
    // question mark.
    rest = rest.substr(0, rest.find_first_of("?#"));
    const size_t pathStart = rest.find('/');
    if (pathStart == std::string_view::npos)
        return {};
    rest = rest.substr(pathStart);
    std::string decoded;
    decoded.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        // The text field can be set without parse(), so a malformed escape is possible here and is
        // copied as it stands.
        if (rest[i] == '%' && i + 2 < rest.size() && hexDigitValue(rest[i + 1]) >= 0 &&
            hexDigitValue(rest[i + 2]) >= 0) {
            decoded += static_cast<char>(hexDigitValue(rest[i + 1]) * 16 + hexDigitValue(rest[i + 2]));
            // Together with the loop's own step this passes the whole escape, so decoding happens
            // once: "%2520" gives "%20" and not a space.
            i += 2;
        } else {
            decoded += rest[i];
        }
    }
    return decoded;
}

std::string Url::standardizedPath() const {
    std::string normal = std::filesystem::path(path()).lexically_normal().string();
    // lexically_normal() keeps a trailing slash, so "/a/b/" and "/a/b" would differ without this.
    // The root "/" is left whole.
    if (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

std::string Url::lastPathComponent() const {
    const std::string decoded = path();
    const size_t slash = decoded.find_last_of('/');
    // A path that ends in a slash gives an empty name.
    return slash == std::string::npos ? decoded : decoded.substr(slash + 1);
}

json::Json toJson(const Url& url) {
    return json::Json(url.text);
}

}  // namespace glimra::model

namespace glimra::json {

model::Url JsonDecoder<model::Url>::decode(const Json& value) {
    const auto text = decodeValue<std::string>(value);
    if (auto url = model::Url::parse(text))
        return *url;
    detail::throwProblem("\"" + text + "\" is not an absolute URL");
}

}  // namespace glimra::json
