#pragma once

#include <optional>
#include <string_view>
#include <vector>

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
