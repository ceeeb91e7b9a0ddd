/*
 * Converts switch points to and from JSON objects with four keys. Both directions must use the
 * same key names and types, or a saved project would not read back.
 */
#include "Glimra/model/switch_point.h"

namespace glimra::model {

json::Json toJson(const SwitchPoint& point) {
    json::Json object = json::Json::object();
    object["time"] = point.time;
    object["fromTrack"] = point.fromTrack;
    object["toTrack"] = point.toTrack;
    object["transition"] = point.transition;
    return object;
}

}  // namespace glimra::model

namespace glimra::json {

// Tracks are read as 64-bit integers and the transition as plain text, so this decoder compares
// neither with a list of known values.
model::SwitchPoint JsonDecoder<model::SwitchPoint>::decode(const Json& value) {
    return {
        .time = requiredValue<double>(value, "time"),
        .fromTrack = requiredValue<int64_t>(value, "fromTrack"),
        .toTrack = requiredValue<int64_t>(value, "toTrack"),
        .transition = requiredValue<std::string>(value, "transition"),
    };
}

}  // namespace glimra::json
