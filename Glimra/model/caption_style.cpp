/*
 * Stores a caption style as one flat JSON object and rebuilds it. The writer leaves out colours
 * that are absent, and the reader takes a missing colour as absent, so a style without an outline
 * or shadow survives the round trip. Every other key is written unconditionally because the reader
 * requires it. Values pass through unscaled and unchecked.
 */
#include "Glimra/model/caption_style.h"

namespace glimra::model {
namespace {

// Writes no key at all for an absent value, rather than a null or an empty text. An empty text
// that is present is still written, so the two states stay distinct.
void putOptionalText(json::Json& object, const char* key, const std::optional<std::string>& value) {
    if (value)
        object[key] = *value;
}

}  // namespace

json::Json toJson(const CaptionStyleConfig& c) {
    json::Json o = json::Json::object();
    o["fontName"] = c.fontName;
    // Reference pixels, not output pixels: 48 is stored as 48 whatever the output width.
    o["fontSize"] = c.fontSize;
    // Enumerations are stored by their strings, so reordering the enumerators is harmless, but
    // changing a string makes stored styles with the old one unreadable.
    o["fontWeight"] = json::enumValue(c.fontWeight);
    o["textColor"] = c.textColor;
    putOptionalText(o, "strokeColor", c.strokeColor);
    // Written even when there is no stroke colour, since decoding requires the width; the same
    // holds for the shadow and background measures below.
    o["strokeWidth"] = c.strokeWidth;
    putOptionalText(o, "shadowColor", c.shadowColor);
    o["shadowRadius"] = c.shadowRadius;
    o["shadowOffset"] = toJson(c.shadowOffset);
    putOptionalText(o, "backgroundColor", c.backgroundColor);
    o["backgroundPadding"] = toJson(c.backgroundPadding);
    o["backgroundCornerRadius"] = c.backgroundCornerRadius;
    o["position"] = json::enumValue(c.position);
    o["verticalOffset"] = c.verticalOffset;
    o["maxWidth"] = c.maxWidth;
    o["animation"] = json::enumValue(c.animation);
    // Stored independently of the two colours that follow, so a style may ask for highlighting and
    // carry no highlight colour.
    o["highlightCurrentWord"] = c.highlightCurrentWord;
    putOptionalText(o, "highlightColor", c.highlightColor);
    putOptionalText(o, "activeWordBackgroundColor", c.activeWordBackgroundColor);
    o["allCaps"] = c.allCaps;
    o["lineSpacing"] = c.lineSpacing;
    o["letterSpacing"] = c.letterSpacing;
    o["rotation"] = c.rotation;
    return o;
}

}  // namespace glimra::model

namespace glimra::json {

model::CaptionStyleConfig JsonDecoder<model::CaptionStyleConfig>::decode(const Json& v) {
    using Config = model::CaptionStyleConfig;
    // Each member is initialised explicitly, which keeps the struct's defaults out. Stroke and
    // shadow colour default to black there, so dropping their lines here would give an outline or
    // shadow to a style stored without one. The order must match the declaration.
    return Config{
        .fontName = requiredValue<std::string>(v, "fontName"),
        .fontSize = requiredValue<double>(v, "fontSize"),
        .fontWeight = requiredValue<Config::FontWeight>(v, "fontWeight"),
        .textColor = requiredValue<std::string>(v, "textColor"),
        .strokeColor = optionalValue<std::string>(v, "strokeColor"),
        .strokeWidth = requiredValue<double>(v, "strokeWidth"),
        .shadowColor = optionalValue<std::string>(v, "shadowColor"),
        .shadowRadius = requiredValue<double>(v, "shadowRadius"),
        .shadowOffset = requiredValue<model::Size>(v, "shadowOffset"),
        .backgroundColor = optionalValue<std::string>(v, "backgroundColor"),
        .backgroundPadding = requiredValue<model::Size>(v, "backgroundPadding"),
        .backgroundCornerRadius = requiredValue<double>(v, "backgroundCornerRadius"),
        .position = requiredValue<Config::CaptionPosition>(v, "position"),
        .verticalOffset = requiredValue<double>(v, "verticalOffset"),
        .maxWidth = requiredValue<double>(v, "maxWidth"),
        .animation = requiredValue<Config::CaptionAnimation>(v, "animation"),
        .highlightCurrentWord = requiredValue<bool>(v, "highlightCurrentWord"),
        .highlightColor = optionalValue<std::string>(v, "highlightColor"),
        .activeWordBackgroundColor = optionalValue<std::string>(v, "activeWordBackgroundColor"),
        .allCaps = requiredValue<bool>(v, "allCaps"),
        .lineSpacing = requiredValue<double>(v, "lineSpacing"),
        .letterSpacing = requiredValue<double>(v, "letterSpacing"),
        .rotation = requiredValue<double>(v, "rotation"),
    };
}

}  // namespace glimra::json
