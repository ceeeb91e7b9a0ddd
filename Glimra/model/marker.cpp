/*
 * Maps a marker to a JSON object and back under the same five keys, so a key renamed in one
 * direction has to be renamed in the other.
 */
#include "Glimra/model/marker.h"

#include "Glimra/model/model_json.h"

namespace glimra::model {

json::Json toJson(const Marker& marker) {
    json::Json object = json::Json::object();
    object["id"] = toJson(marker.id);
    object["time"] = marker.time;
    object["label"] = marker.label;
    object["color"] = json::enumValue(marker.color);
    object["type"] = json::enumValue(marker.type);
    return object;
}

}  // namespace glimra::model

namespace glimra::json {

// Every member is read from the JSON, so the defaults in Marker, such as the random id, never
// stand in for one.
model::Marker JsonDecoder<model::Marker>::decode(const Json& value) {
    return model::Marker{
        .id = requiredValue<Uuid>(value, "id"),
        .time = requiredValue<double>(value, "time"),
        .label = requiredValue<std::string>(value, "label"),
        .color = requiredValue<model::Marker::MarkerColor>(value, "color"),
        .type = requiredValue<model::Marker::MarkerType>(value, "type"),
    };
}

}  // namespace glimra::json
