#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/instant.h"
#include "platform/foundation/json.h"
#include "platform/foundation/uuid.h"

// Pieces shared by the JSON forms of the model's records. Every record offers
// `json::Json toJson(const T&)` and a `json::JsonDecoder<T>` specialisation, so that records nest
// through json::requiredValue<T>() and lists of them through std::vector<T>.
//
// Thread: any.
namespace glimra::model {

// The upper-case 36-character text.
json::Json toJson(const Uuid& id);

// How instants are written: ISO-8601 text in UTC to the whole second (the project files), or a
// number of seconds since 2001-01-01 00:00:00 UTC (the lists beside them and a recording folder's
// "project.json").
enum class DateCoding { iso8601, referenceSeconds };

json::Json toJson(const Instant& instant, DateCoding dates);
// Throws: json::JsonError for a value of the other form or one that is no date.
Instant decodeInstant(const json::Json& value, DateCoding dates);
// The member under `key`, adding the key to any error; nothing when it is missing or null.
std::optional<Instant> optionalInstant(const json::Json& object, std::string_view key, DateCoding dates);

// A 32-bit float as the shortest decimal that reads back to it: 0.3f is written 0.3, not
// 0.30000001192092896.
json::Json floatJson(float value);

template <typename T>
json::Json toJsonArray(const std::vector<T>& items) {
    json::Json array = json::Json::array();
    array.get_ref<json::Json::array_t&>().reserve(items.size());
    for (const T& item : items)
        array.push_back(toJson(item));
    return array;
}

// Writes the key only when the value is present: optional fields are left out, never null.
template <typename T>
void putOptional(json::Json& object, std::string_view key, const std::optional<T>& value) {
    if (value)
        object[std::string(key)] = toJson(*value);
}

}  // namespace glimra::model

namespace glimra::json {

// Either case is read; anything but the 8-4-4-4-12 form is refused.
template <>
struct JsonDecoder<Uuid> {
    static Uuid decode(const Json& value);
};

}  // namespace glimra::json
