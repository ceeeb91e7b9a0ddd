#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.h"

// An absolute URL as the model stores it ("file:///home/me/My%20Take.mp4"). Media files are file
// URLs; the text is kept as written so that a project reads back unchanged.
//
// Thread: any (values).
namespace glimra::model {

struct Url {
    std::string text;

    // The file URL of an absolute path, percent-encoding every byte outside the characters that a
    // URL path may hold as they are.
    static Url fileUrl(std::string_view absolutePath);
    // Nothing for an empty text, a text without a scheme, with spaces, control or non-ASCII
    // characters, or with a "%" not followed by two hexadecimal digits.
    static std::optional<Url> parse(std::string_view text);

    bool isFileUrl() const;
    // The decoded path after the host ("" for a URL without one, such as "mailto:x").
    std::string path() const;
    // The path with "." and ".." components resolved by name, without following links.
    std::string standardizedPath() const;
    // The decoded path's last component ("My Take.mp4"); the whole path when it has no slash.
    std::string lastPathComponent() const;

    bool operator==(const Url&) const = default;
};

json::Json toJson(const Url& url);

}  // namespace glimra::model

namespace glimra::json {
template <>
struct JsonDecoder<model::Url> {
    static model::Url decode(const Json& value);
};
}  // namespace glimra::json
