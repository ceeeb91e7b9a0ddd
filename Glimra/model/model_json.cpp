/*
 * Converts identifiers, instants and 32-bit floats to JSON, and the first two back again. The
 * caller's DateCoding picks the form of an instant; it is not detected from the value, so reading
 * has to use the coding that writing used.
 */
#include "Glimra/model/model_json.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace glimra::model {

json::Json toJson(const Uuid& id) {
    return json::Json(id.string());
}

json::Json toJson(const Instant& instant, DateCoding dates) {
    if (dates == DateCoding::iso8601)
        return json::Json(instant.iso8601());
    return json::Json(instant.referenceSeconds());
}

Instant decodeInstant(const json::Json& value, DateCoding dates) {
    if (dates == DateCoding::iso8601) {
        const auto text = json::decodeValue<std::string>(value);
        if (auto instant = Instant::parseIso8601(text))
            return *instant;
        json::detail::throwProblem("\"" + text + "\" is not an ISO-8601 date");
    }
    const auto seconds = json::decodeValue<double>(value);
    if (auto instant = Instant::fromReferenceSeconds(seconds))
        return *instant;
    json::detail::throwProblem("number " + value.dump() + " is not a date");
}

std::optional<Instant> optionalInstant(const json::Json& object, std::string_view key, DateCoding dates) {
    const json::Json* member = json::optionalMember(object, key);
    if (!member)
        return std::nullopt;
    try {
        return decodeInstant(*member, dates);
    } catch (json::JsonError& e) {
        // The decoder sees the value but not where it sits, so the key is added on the way up. The
        // error is caught by reference, so the bare throw passes on the changed object.
        e.prependKey(key);
        throw;
    }
}

json::Json floatJson(float value) {
    char buffer[32];
    // Without a precision, to_chars gives the shortest digits that read back to the same float.
    // One byte of the buffer is held back for the terminator strtod needs.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    if (error != std::errc())
        return json::Json(static_cast<double>(value));
    *end = '\0';
    // Non-finite values come back as themselves, for encode() to refuse.
    return json::Json(std::strtod(buffer, nullptr));
}

}  // namespace glimra::model

namespace glimra::json {

Uuid JsonDecoder<Uuid>::decode(const Json& value) {
    const auto text = decodeValue<std::string>(value);
    if (auto id = Uuid::parse(text))
        return *id;
    detail::throwProblem("\"" + text + "\" is not an identifier");
}

}  // namespace glimra::json
