#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Glimra/model/geometry.h"
#include "platform/foundation/enum_strings.h"
#include "platform/foundation/json.h"
#include "platform/foundation/uuid.h"

// Styled text laid over the video for a stretch of the timeline. Overlays arrive with a project
// file, are kept within bounds when it is loaded, are saved back as they stand and are drawn by the
// export only. Colours are hex colour texts.
//
// Thread: any (values).
namespace glimra::model {

enum class TextAnimation { none, fadeIn, fadeOut, fadeInOut, slideUp, slideDown, typewriter, bounce };

enum class TextAlignmentType { left, center, right };

// A style made without values is the default text style.
struct TextStyle {
    std::string fontName = "SF Pro Bold";
    double fontSize = 48;
    std::string textColor = "#FFFFFF";
    std::optional<std::string> backgroundColor;
    double backgroundOpacity = 0.7;
    TextAlignmentType alignment = TextAlignmentType::center;
    bool shadow = true;
    std::string shadowColor = "#000000";
    double shadowRadius = 4;
    bool outline = false;
    std::string outlineColor = "#000000";
    double outlineWidth = 2;
    double padding = 12;
    double cornerRadius = 8;

    bool operator==(const TextStyle&) const = default;
};

struct TextOverlay {
    Uuid id = Uuid::random();
    std::string text;
    double startTime = 0;  // seconds on the timeline
    double duration = 0;   // seconds
    Point position;        // normalised to the frame, 0 ... 1 on each axis
    TextStyle style;
    TextAnimation animation = TextAnimation::none;

    bool operator==(const TextOverlay&) const = default;
};

json::Json toJson(const TextStyle& style);
json::Json toJson(const TextOverlay& overlay);

}  // namespace glimra::model

namespace glimra {

template <>
struct EnumStrings<model::TextAnimation> {
    using E = model::TextAnimation;
    static constexpr std::pair<E, std::string_view> kTable[] = {{E::none, "None"},
                                                                {E::fadeIn, "Fade In"},
                                                                {E::fadeOut, "Fade Out"},
                                                                {E::fadeInOut, "Fade In/Out"},
                                                                {E::slideUp, "Slide Up"},
                                                                {E::slideDown, "Slide Down"},
                                                                {E::typewriter, "Typewriter"},
                                                                {E::bounce, "Bounce"}};
};

template <>
struct EnumStrings<model::TextAlignmentType> {
    using E = model::TextAlignmentType;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::left, "left"}, {E::center, "center"}, {E::right, "right"}};
};

}  // namespace glimra

namespace glimra::json {

// Every key is required but "backgroundColor" (absent when missing or null); reading never falls
// back on the default style.
template <>
struct JsonDecoder<model::TextStyle> {
    static model::TextStyle decode(const Json& value);
};
template <>
struct JsonDecoder<model::TextOverlay> {
    static model::TextOverlay decode(const Json& value);
};

}  // namespace glimra::json
