#include "Glimra/model/model_json.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace glimra::model {

json::Json toJson(const Uuid& id) {
    return json::Json(id.string());
}

json::Json floatJson(float value) {
    char buffer[32];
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
