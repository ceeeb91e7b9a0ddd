/*
 * Turns a canvas layout into JSON and back, and gives each format its symbol and starting layout.
 * A layout is written as an object with one member: the variant's index picks the key, and the
 * inner overload for that alternative writes the values. Reading goes the other way, finding the
 * single known key and passing its position to decodeCase. Both directions depend on the key
 * table, the variant's alternatives and the switch in decodeCase keeping the same order.
 */
#include "Glimra/smart_canvas/core/canvas_layout.h"

#include <array>

namespace glimra::smart_canvas {
namespace {

using Layout = CanvasLayout;

// The JSON key of each case, in the order of the variant's alternatives.
constexpr std::array<std::string_view, std::variant_size_v<Layout::Arrangement>> kCaseKeys = {
    "pip", "stacked", "sideBySide", "screenOnly", "faceOnly", "deviceFrame", "circleOverlay"};

json::Json inner(const Layout::Pip& v) {
    return {{"position", json::enumValue(v.position)}, {"size", v.size}};
}
json::Json inner(const Layout::Stacked& v) {
    return {{"topRatio", v.topRatio}, {"topSource", json::enumValue(v.topSource)}, {"spacing", v.spacing}};
}
json::Json inner(const Layout::SideBySide& v) {
    return {{"ratio", v.ratio}, {"screenOnLeft", v.screenOnLeft}};
}
json::Json inner(const Layout::ScreenOnly&) {
    return json::Json::object();
}
json::Json inner(const Layout::FaceOnly&) {
    return json::Json::object();
}
json::Json inner(const Layout::Device& v) {
    return {{"device", json::enumValue(v.device)}};
}
json::Json inner(const Layout::CircleOverlay& v) {
    return {{"position", json::enumValue(v.position)}, {"diameter", v.diameter}};
}

// `index` is a position in kCaseKeys. The object check comes before the switch, so a screenOnly or
// faceOnly member must hold an object too, although nothing is read from it.
Layout::Arrangement decodeCase(size_t index, const json::Json& v) {
    if (!v.is_object())
        json::detail::throwTypeMismatch(v, "an object");
    using json::requiredValue;
    switch (index) {
        case 0:
            return Layout::Pip{requiredValue<Layout::PiPCorner>(v, "position"), requiredValue<double>(v, "size")};
        case 1:
            return Layout::Stacked{requiredValue<double>(v, "topRatio"),
                                   requiredValue<Layout::SourceType>(v, "topSource"),
                                   requiredValue<double>(v, "spacing")};
        case 2:
            return Layout::SideBySide{requiredValue<double>(v, "ratio"), requiredValue<bool>(v, "screenOnLeft")};
        case 3:
            return Layout::ScreenOnly{};
        case 4:
            return Layout::FaceOnly{};
        case 5:
            return Layout::Device{requiredValue<Layout::DeviceFrame>(v, "device")};
        // Index 6, the last key. An alternative added to the variant needs a case of its own
        // above, or its JSON would be read as a circle overlay.
        default:
            return Layout::CircleOverlay{requiredValue<Layout::PiPCorner>(v, "position"),
                                         requiredValue<double>(v, "diameter")};
    }
}

}  // namespace

json::Json toJson(const CanvasLayout& layout) {
    json::Json object = json::Json::object();
    // A stacked layout with its default values has index 1 and becomes {"stacked": {"topRatio":
    // 0.55, "topSource": "screen", "spacing": 8}}.
    object[std::string(kCaseKeys[layout.arrangement.index()])] =
        std::visit([](const auto& value) { return inner(value); }, layout.arrangement);
    return object;
}

std::string_view iconName(CanvasFormat format) {
    switch (format) {
        case CanvasFormat::youtube:
            return "play.rectangle.fill";
        case CanvasFormat::youtubeShort:
        case CanvasFormat::tiktok:
        case CanvasFormat::instagram:
            return "iphone";
        case CanvasFormat::instagramPost:
        case CanvasFormat::twitter:
            return "square";
        case CanvasFormat::appStorePreview67:
        case CanvasFormat::appStorePreview61:
        case CanvasFormat::appStorePreview55:
            return "apps.iphone";
        case CanvasFormat::appStorePreviewIPad:
            return "apps.ipad";
    }
    // Reached only by a value that is none of the enumerators listed above.
    return "";
}

CanvasLayout defaultLayout(CanvasFormat format) {
    switch (format) {
        case CanvasFormat::youtube:
            return {Layout::Pip{Layout::PiPCorner::bottomRight, 0.25}};
        case CanvasFormat::youtubeShort:
        case CanvasFormat::tiktok:
        case CanvasFormat::instagram:
            return {Layout::Stacked{0.55, Layout::SourceType::screen, 8}};
        case CanvasFormat::instagramPost:
        case CanvasFormat::twitter:
            return {Layout::Stacked{0.65, Layout::SourceType::screen, 6}};
        case CanvasFormat::appStorePreview67:
        case CanvasFormat::appStorePreview61:
        case CanvasFormat::appStorePreview55:
        case CanvasFormat::appStorePreviewIPad:
            return {Layout::Device{Layout::DeviceFrame::iphone15Pro}};
    }
    // A value outside the listed formats gets the default-constructed layout, which is ScreenOnly.
    return {};
}

}  // namespace glimra::smart_canvas

namespace glimra::json {

smart_canvas::CanvasLayout JsonDecoder<smart_canvas::CanvasLayout>::decode(const Json& value) {
    if (!value.is_object())
        detail::throwTypeMismatch(value, "an object");
    std::optional<size_t> found;
    size_t count = 0;
    // The loop runs through all the keys instead of stopping at the first match, so that an object
    // holding both "pip" and "stacked" counts two and is refused rather than read as the first.
    for (size_t i = 0; i < smart_canvas::kCaseKeys.size(); ++i) {
        if (value.contains(std::string(smart_canvas::kCaseKeys[i]))) {
            found = i;
            ++count;
        }
    }
    if (count != 1)
        detail::throwProblem("Invalid number of keys found, expected one.");
    const std::string_view key = smart_canvas::kCaseKeys[*found];
    // `found` is set here because the count is exactly one, and its value is also the variant
    // index that decodeCase expects.
    return {nested(value, key, [&](const Json& inner) { return smart_canvas::decodeCase(*found, inner); })};
}

}  // namespace glimra::json
