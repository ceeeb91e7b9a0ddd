/*
 * Turns caption words and segments into JSON objects and back. A segment's words go out and come
 * in as a nested array, so writer and reader have to agree on every key and value type at both
 * levels. Times pass through unchecked in either direction.
 */
#include "Glimra/model/caption_segment.h"

#include "Glimra/model/model_json.h"

namespace glimra::model {

json::Json toJson(const CaptionWord& word) {
    json::Json o = json::Json::object();
    o["id"] = toJson(word.id);
    o["text"] = word.text;
    o["startTime"] = word.startTime;
    o["endTime"] = word.endTime;
    // The one float here; it is read back as float too, while the times are doubles.
    o["confidence"] = floatJson(word.confidence);
    return o;
}

json::Json toJson(const CaptionSegment& segment) {
    json::Json o = json::Json::object();
    o["id"] = toJson(segment.id);
    o["text"] = segment.text;
    o["startTime"] = segment.startTime;
    o["endTime"] = segment.endTime;
    o["words"] = toJsonArray(segment.words);
    return o;
}

}  // namespace glimra::model

namespace glimra::json {

// Designated initialisers must follow the member order of the struct. Omitting one would still
// compile and take the member's default, which for the id is a fresh random one.
model::CaptionWord JsonDecoder<model::CaptionWord>::decode(const Json& v) {
    return model::CaptionWord{
        .id = requiredValue<Uuid>(v, "id"),
        .text = requiredValue<std::string>(v, "text"),
        .startTime = requiredValue<double>(v, "startTime"),
        .endTime = requiredValue<double>(v, "endTime"),
        .confidence = requiredValue<float>(v, "confidence"),
    };
}

model::CaptionSegment JsonDecoder<model::CaptionSegment>::decode(const Json& v) {
    return model::CaptionSegment{
        .id = requiredValue<Uuid>(v, "id"),
        .text = requiredValue<std::string>(v, "text"),
        .startTime = requiredValue<double>(v, "startTime"),
        .endTime = requiredValue<double>(v, "endTime"),
        .words = requiredValue<std::vector<model::CaptionWord>>(v, "words"),
    };
}

}  // namespace glimra::json
