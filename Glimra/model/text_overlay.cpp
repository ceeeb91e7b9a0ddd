/*
 * Writes text overlays and their styles to JSON and reads them back. An overlay holds its style as
 * a nested object, so each overlay conversion goes through the style conversion of the same
 * direction. Writer and reader must change together: a key the reader requires but the writer
 * leaves out makes newly saved overlays unreadable.
 */
#include "Glimra/model/text_overlay.h"

#include "Glimra/model/model_json.h"

namespace glimra::model {

json::Json toJson(const TextStyle& s) {
    json::Json o = json::Json::object();
    o["fontName"] = s.fontName;
    o["fontSize"] = s.fontSize;
    o["textColor"] = s.textColor;
    // Without a colour the key is left out, which the decoder reads back as no background; the
    // opacity is written either way.
    if (s.backgroundColor)
        o["backgroundColor"] = *s.backgroundColor;
    o["backgroundOpacity"] = s.backgroundOpacity;
    o["alignment"] = json::enumValue(s.alignment);
    o["shadow"] = s.shadow;
    o["shadowColor"] = s.shadowColor;
    o["shadowRadius"] = s.shadowRadius;
    o["outline"] = s.outline;
    o["outlineColor"] = s.outlineColor;
    o["outlineWidth"] = s.outlineWidth;
    o["padding"] = s.padding;
    o["cornerRadius"] = s.cornerRadius;
    return o;
}

// The id, position and style each go through their own toJson overload, chosen by argument type.
json::Json toJson(const TextOverlay& overlay) {
    json::Json o = json::Json::object();
    o["id"] = toJson(overlay.id);
    o["text"] = overlay.text;
    o["startTime"] = overlay.startTime;
    o["duration"] = overlay.duration;
    o["position"] = toJson(overlay.position);
    o["style"] = toJson(overlay.style);
    o["animation"] = json::enumValue(overlay.animation);
    return o;
}

}  // namespace glimra::model

namespace glimra::json {

// Designated initialisers must follow the order in which the struct declares its fields. A field
// left out here would still compile and silently take the struct's default, so a new field needs a
// line here as well as in toJson.
model::TextStyle JsonDecoder<model::TextStyle>::decode(const Json& v) {
    return model::TextStyle{
        .fontName = requiredValue<std::string>(v, "fontName"),
        .fontSize = requiredValue<double>(v, "fontSize"),
        .textColor = requiredValue<std::string>(v, "textColor"),
        .backgroundColor = optionalValue<std::string>(v, "backgroundColor"),
        .backgroundOpacity = requiredValue<double>(v, "backgroundOpacity"),
        .alignment = requiredValue<model::TextAlignmentType>(v, "alignment"),
        .shadow = requiredValue<bool>(v, "shadow"),
        .shadowColor = requiredValue<std::string>(v, "shadowColor"),
        .shadowRadius = requiredValue<double>(v, "shadowRadius"),
        .outline = requiredValue<bool>(v, "outline"),
        .outlineColor = requiredValue<std::string>(v, "outlineColor"),
        .outlineWidth = requiredValue<double>(v, "outlineWidth"),
        .padding = requiredValue<double>(v, "padding"),
        .cornerRadius = requiredValue<double>(v, "cornerRadius"),
    };
}

// Sets no bounds of its own on start time or duration; holding them in range is left to later
// steps of loading.
model::TextOverlay JsonDecoder<model::TextOverlay>::decode(const Json& v) {
    return model::TextOverlay{
        .id = requiredValue<Uuid>(v, "id"),
        .text = requiredValue<std::string>(v, "text"),
        .startTime = requiredValue<double>(v, "startTime"),
        .duration = requiredValue<double>(v, "duration"),
        .position = requiredValue<model::Point>(v, "position"),
        .style = requiredValue<model::TextStyle>(v, "style"),
        .animation = requiredValue<model::TextAnimation>(v, "animation"),
    };
}

}  // namespace glimra::json
