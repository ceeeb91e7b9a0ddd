/*
 * Turns JSON text into values and back, and builds the errors that decoders throw on the way. A
 * JsonError starts at the innermost value, which does not know where it sits; the templates in the
 * header catch it at each level, prepend their key or index and rethrow, so the pointer grows from
 * leaf to root. parse() and encode() report through Result instead and let no library exception
 * out. nestingDepth() works on raw text, before a value exists.
 */
#include "platform/foundation/json.h"

#include <algorithm>

namespace glimra::json {

JsonError::JsonError(std::string pointer, std::string problem)
    : pointer_(std::move(pointer)), problem_(std::move(problem)) {
    update();
}

// what() returns a pointer into message_, so this has to run after each change to pointer_ or
// problem_.
void JsonError::update() {
    message_ = pointer_.empty() ? problem_ : pointer_ + ": " + problem_;
}

void JsonError::prependKey(std::string_view key) {
    // The innermost key also goes into the problem text so the message reads on its own.
    if (pointer_.empty())
        problem_ = "key \"" + std::string(key) + "\" " + problem_;
    // Escaping keeps a key that holds a slash as one segment. For a mismatch in a clip's start,
    // successive calls give "/start", "/2/start" and "/clips/2/start", while the problem text
    // gains its key prefix only on the first.
    pointer_.insert(0, escapePointerSegment(key)).insert(0, 1, '/');
    update();
}

void JsonError::prependIndex(size_t index) {
    if (pointer_.empty())
        problem_ = "element " + std::to_string(index) + " " + problem_;
    pointer_.insert(0, std::to_string(index)).insert(0, 1, '/');
    update();
}

// One pass over the input, so the tilde written for a slash is not escaped again: "~/" becomes
// "~0~1".
std::string escapePointerSegment(std::string_view segment) {
    std::string out;
    out.reserve(segment.size());
    for (char c : segment) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

std::string_view typeName(const Json& value) {
    switch (value.type()) {
        case Json::value_t::object:
            return "object";
        case Json::value_t::array:
            return "array";
        case Json::value_t::string:
            return "string";
        case Json::value_t::boolean:
            return "boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "number";
        case Json::value_t::null:
            return "null";
        case Json::value_t::binary:
            return "binary";
        case Json::value_t::discarded:
            return "discarded";
    }
    return "unknown";
}

namespace detail {

void throwTypeMismatch(const Json& value, std::string_view expected) {
    throw JsonError("", "must be " + std::string(expected) + ", found " + std::string(typeName(value)));
}

void throwProblem(std::string problem) {
    throw JsonError("", std::move(problem));
}

}  // namespace detail

const Json& requiredMember(const Json& object, std::string_view key) {
    // find() on a value that is not an object just returns end(), which would be reported as a
    // missing key instead of a wrong type.
    if (!object.is_object()) {
        throw JsonError(
            "", "must be an object with key \"" + std::string(key) + "\", found " + std::string(typeName(object)));
    }
    auto it = object.find(key);
    // This pointer already holds the key. The header's helpers therefore call this outside their
    // try block, or the key would be added twice.
    if (it == object.end())
        throw JsonError("/" + escapePointerSegment(key), "missing required key \"" + std::string(key) + "\"");
    return *it;
}

const Json* optionalMember(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        throw JsonError(
            "", "must be an object with key \"" + std::string(key) + "\", found " + std::string(typeName(object)));
    }
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

Result<Json> parse(std::string_view text) {
    // The parser takes a NUL byte for the end of its input and would ignore whatever follows it; JSON
    // text holds no raw NUL anywhere, so one is refused wherever it stands.
    if (text.find('\0') != std::string_view::npos)
        return Error{"invalid JSON: NUL byte in the text"};
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        return Error{std::string("invalid JSON: ") + e.what()};
    }
}

// Tracks the open level and the highest level seen: "[[],[]]" goes 1, 2, 1, 2, 1, 0 and gives 2.
// Bracket kinds are not matched against each other.
std::size_t nestingDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;  // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Closers with nothing open are skipped, since the unsigned depth would wrap: "]]["
            // gives 1.
            --depth;
        }
    }
    return deepest;
}

namespace {

// Depth-first; the path is built only on the way back out of a hit, so the common case (all finite)
// allocates nothing. Segments arrive innermost first.
bool findNonFinite(const Json& value, std::vector<std::string>& reversedPath) {
    switch (value.type()) {
        case Json::value_t::number_float:
            // Only floating-point values can hold NaN or infinity, so integers fall through to the
            // default case.
            return !std::isfinite(value.get<double>());
        case Json::value_t::object:
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (findNonFinite(it.value(), reversedPath)) {
                    reversedPath.push_back(escapePointerSegment(it.key()));
                    return true;
                }
            }
            return false;
        case Json::value_t::array:
            for (size_t i = 0; i < value.size(); ++i) {
                if (findNonFinite(value[i], reversedPath)) {
                    reversedPath.push_back(std::to_string(i));
                    return true;
                }
            }
            return false;
        default:
            return false;
    }
}

}  // namespace

std::optional<std::string> findNonFiniteNumber(const Json& value) {
    std::vector<std::string> reversedPath;
    if (!findNonFinite(value, reversedPath))
        return std::nullopt;
    // A hit on the top-level value leaves the path empty, so the result is an empty string, which
    // differs from no result. For {"clips":[1,NaN]} the path holds "1", "clips", and reading it
    // backwards gives "/clips/1".
    std::string pointer;
    for (auto it = reversedPath.rbegin(); it != reversedPath.rend(); ++it)
        pointer.append("/").append(*it);
    return pointer;
}

Result<std::string> encode(const Json& value, int indent) {
    if (auto pointer = findNonFiniteNumber(value)) {
        return Error{"cannot encode a non-finite number at " +
                     (pointer->empty() ? std::string("the top level") : *pointer)};
    }
    try {
        // dump() throws on a string that is not valid UTF-8; the handler below turns that into an
        // Error.
        return value.dump(indent);
    } catch (const Json::exception& e) {
        return Error{std::string("cannot encode JSON: ") + e.what()};
    }
}

}  // namespace glimra::json
