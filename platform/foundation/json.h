#pragma once

#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/enum_strings.h"
#include "platform/foundation/result.h"

// Reading and writing the JSON documents the application stores.
//
// Error handling: decoders are written as straight-line code over the helpers below, which throw
// JsonError on the first problem. The exception never leaves the decoding of one document: wrap the
// top-level decoder in decodeDocument() (or decode()), which catches it and returns a Result whose
// message names the offending key as a JSON pointer, e.g.
//   /clips/2/start: key "start" must be a number, found string
// Encoders build a Json value and call encode(), which refuses non-finite numbers (the library would
// write them as null, giving files that cannot be read back).
namespace glimra::json {

// Objects keep their keys in insertion order: each record writes its keys in its own field order.
using Json = nlohmann::ordered_json;

class JsonError : public std::exception {
public:
    JsonError(std::string pointer, std::string problem);

    // Where the problem is, as a JSON pointer ("" for the document itself).
    const std::string& pointer() const { return pointer_; }
    const std::string& problem() const { return problem_; }
    const char* what() const noexcept override { return message_.c_str(); }

    // Used while the exception travels outwards through nested decoders.
    void prependKey(std::string_view key);
    void prependIndex(size_t index);

private:
    void update();
    std::string pointer_;
    std::string problem_;
    std::string message_;
};

// "a/b" becomes "a~1b" and "~" becomes "~0", as JSON pointers require.
std::string escapePointerSegment(std::string_view segment);

// "object", "array", "string", "number", "boolean" or "null".
std::string_view typeName(const Json& value);

// Decoding a type the helpers do not know: specialise this with `static T decode(const Json&)`, which
// may throw JsonError. Nested calls through requiredValue() get the key added to the error.
template <typename T>
struct JsonDecoder;

namespace detail {

template <typename T>
struct IsVector : std::false_type {};
template <typename U, typename A>
struct IsVector<std::vector<U, A>> : std::true_type {};

template <typename T, typename = void>
inline constexpr bool kHasDecoder = false;
template <typename T>
inline constexpr bool kHasDecoder<T, std::void_t<decltype(JsonDecoder<T>::decode(std::declval<const Json&>()))>> = true;

[[noreturn]] void throwTypeMismatch(const Json& value, std::string_view expected);
[[noreturn]] void throwProblem(std::string problem);

template <typename T>
T decodeInteger(const Json& value) {
    using Limits = std::numeric_limits<T>;
    if (value.is_number_unsigned()) {
        const auto v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(Limits::max()))
            throwProblem("integer " + std::to_string(v) + " is out of range");
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (v < 0 || static_cast<uint64_t>(v) > static_cast<uint64_t>(Limits::max())) {
                throwProblem("integer " + std::to_string(v) + " is out of range");
            }
        } else {
            if (v < static_cast<int64_t>(Limits::min()) || v > static_cast<int64_t>(Limits::max())) {
                throwProblem("integer " + std::to_string(v) + " is out of range");
            }
        }
        return static_cast<T>(v);
    }
    if (value.is_number_float()) {
        // Some writers put integers as 3.0; accept them when exact.
        const double v = value.get<double>();
        if (std::isfinite(v) && std::trunc(v) == v && v >= static_cast<double>(Limits::min()) &&
            v < static_cast<double>(Limits::max()) + 1.0) {
            return static_cast<T>(v);
        }
        throwProblem("number " + value.dump() + " is not an integer in range");
    }
    throwTypeMismatch(value, "an integer");
}

}  // namespace detail

// A value of type T: bool, any integer type, float, double, std::string, Json, an enumeration with
// EnumStrings (by its exact raw string), std::vector of any of these, or a type with a JsonDecoder.
// Numbers are checked: an integer type refuses fractions and out-of-range values; float refuses
// values beyond its range.
template <typename T>
T decodeValue(const Json& value) {
    if constexpr (std::is_same_v<T, Json>) {
        return value;
    } else if constexpr (detail::kHasDecoder<T>) {
        return JsonDecoder<T>::decode(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean())
            detail::throwTypeMismatch(value, "a boolean");
        return value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        return detail::decodeInteger<T>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number())
            detail::throwTypeMismatch(value, "a number");
        const double v = value.get<double>();
        if (std::isfinite(v) && std::abs(v) > static_cast<double>(std::numeric_limits<T>::max())) {
            detail::throwProblem("number " + value.dump() + " is out of range");
        }
        return static_cast<T>(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string())
            detail::throwTypeMismatch(value, "a string");
        return value.get<std::string>();
    } else if constexpr (std::is_enum_v<T>) {
        static_assert(kHasEnumStrings<T>, "specialise EnumStrings for this enumeration");
        if (!value.is_string())
            detail::throwTypeMismatch(value, "a string");
        const auto& raw = value.get_ref<const std::string&>();
        if (auto e = enumFromString<T>(raw))
            return *e;
        detail::throwProblem("unknown value \"" + raw + "\"");
    } else if constexpr (detail::IsVector<T>::value) {
        if (!value.is_array())
            detail::throwTypeMismatch(value, "an array");
        T result;
        result.reserve(value.size());
        for (size_t i = 0; i < value.size(); ++i) {
            try {
                result.push_back(decodeValue<typename T::value_type>(value[i]));
            } catch (JsonError& e) {
                e.prependIndex(i);
                throw;
            }
        }
        return result;
    } else {
        static_assert(sizeof(T) == 0, "no JSON decoding for this type");
    }
}

// The member of an object; throws naming the key when it is missing or `object` is not an object.
// A member that is null counts as present (decoding it as anything but Json then fails).
const Json& requiredMember(const Json& object, std::string_view key);
// The member, or null when it is missing or is JSON null.
const Json* optionalMember(const Json& object, std::string_view key);

template <typename T>
T requiredValue(const Json& object, std::string_view key) {
    const Json& member = requiredMember(object, key);
    try {
        return decodeValue<T>(member);
    } catch (JsonError& e) {
        e.prependKey(key);
        throw;
    }
}

// Absent and null give nothing; a present value of the wrong type is still an error.
template <typename T>
std::optional<T> optionalValue(const Json& object, std::string_view key) {
    const Json* member = optionalMember(object, key);
    if (!member)
        return std::nullopt;
    try {
        return decodeValue<T>(*member);
    } catch (JsonError& e) {
        e.prependKey(key);
        throw;
    }
}

template <typename T>
T valueOr(const Json& object, std::string_view key, T fallback) {
    std::optional<T> value = optionalValue<T>(object, key);
    return value ? std::move(*value) : std::move(fallback);
}

// Runs `decoder` on a required member, adding the key to any error from inside it.
template <typename F>
auto nested(const Json& object, std::string_view key, F&& decoder) -> decltype(decoder(object)) {
    const Json& member = requiredMember(object, key);
    try {
        return decoder(member);
    } catch (JsonError& e) {
        e.prependKey(key);
        throw;
    }
}

// `decoder` applied to each element of an array, adding the index to any error.
template <typename F>
auto decodeArray(const Json& array, F&& decoder) -> std::vector<decltype(decoder(array))> {
    if (!array.is_array())
        detail::throwTypeMismatch(array, "an array");
    std::vector<decltype(decoder(array))> result;
    result.reserve(array.size());
    for (size_t i = 0; i < array.size(); ++i) {
        try {
            result.push_back(decoder(array[i]));
        } catch (JsonError& e) {
            e.prependIndex(i);
            throw;
        }
    }
    return result;
}

// The same for a required member holding an array, adding the key too.
template <typename F>
auto decodeArray(const Json& object, std::string_view key, F&& decoder) -> std::vector<decltype(decoder(object))> {
    return nested(object, key, [&](const Json& array) { return decodeArray(array, decoder); });
}

template <typename E>
Json enumValue(E value) {
    return Json(std::string(enumToString(value)));
}

// Parses a document. Numbers too large for a double are refused.
Result<Json> parse(std::string_view text);

// How deep arrays and objects nest in the text (a plain value has depth 0, {"a":[1]} depth 2),
// counted up to limit + 1 and without parsing: strings are skipped, and text that is not JSON gives
// a number all the same. Each level costs memory once parsed, so text from outside that nests
// deeper than its reader needs is best refused before parse().
std::size_t nestingDepth(std::string_view text, std::size_t limit);

// Runs a decoder that may throw JsonError and turns the outcome into a Result.
template <typename F>
auto decode(const Json& document, F&& decoder) -> Result<decltype(decoder(document))> {
    try {
        return decoder(document);
    } catch (const JsonError& e) {
        return Error{e.what()};
    } catch (const Json::exception& e) {
        // Only reached by a decoder that used the library's accessors directly.
        return Error{e.what()};
    }
}

template <typename F>
auto decodeDocument(std::string_view text, F&& decoder) -> Result<decltype(decoder(std::declval<const Json&>()))> {
    Result<Json> document = parse(text);
    if (!document)
        return document.error();
    return decode(*document, std::forward<F>(decoder));
}

// The JSON pointer of the first NaN or infinity inside the value, if any.
std::optional<std::string> findNonFiniteNumber(const Json& value);

// The text of a value: compact when indent < 0, else pretty-printed with that many spaces. Object
// keys come out in the order they were added. Refuses non-finite numbers and strings
// that are not valid UTF-8.
Result<std::string> encode(const Json& value, int indent = -1);

}  // namespace glimra::json
