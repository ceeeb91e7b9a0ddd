/*
 * Writes a recorded cursor event as a JSON object with three keys and reads it back, with the
 * event type stored as its string.
 */
#include "Glimra/model/cursor_event.h"

namespace glimra::model {

json::Json toJson(const CursorEvent& event) {
    json::Json object = json::Json::object();
    object["timestamp"] = event.timestamp;
    object["position"] = toJson(event.position);
    object["type"] = json::enumValue(event.type);
    return object;
}

}  // namespace glimra::model

namespace glimra::json {

model::CursorEvent JsonDecoder<model::CursorEvent>::decode(const Json& value) {
    // Positional initialisers: the order must stay that of the struct's members.
    return {requiredValue<double>(value, "timestamp"), requiredValue<model::Point>(value, "position"),
            requiredValue<model::CursorEvent::EventType>(value, "type")};
}

}  // namespace glimra::json
