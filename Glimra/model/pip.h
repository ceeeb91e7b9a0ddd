#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "Glimra/model/geometry.h"
#include "Glimra/model/timeline_track.h"
#include "platform/foundation/enum_strings.h"
#include "platform/foundation/json.h"
#include "platform/foundation/uuid.h"

// Picture in picture: the look of an overlay (PiPConfig) and the stretches of the timeline in which
// one track is laid over another (PiPSegment). Preview, export and the editor window all place the
// overlay with overlayRect(), so that they draw it at the same place.
//
// Thread: any (values).
namespace glimra::model {

struct PiPConfig {
    enum class PiPPosition { topLeft, topRight, bottomLeft, bottomRight, custom };
    enum class PiPSize { small, medium, large };

    PiPPosition position = PiPPosition::bottomRight;
    PiPSize size = PiPSize::medium;
    double cornerRadius = 12;
    double borderWidth = 2;
    std::string borderColor = "#FFFFFF";
    bool shadow = true;
    double customX = 0.7;  // with `custom`: the overlay's centre as a fraction of the render width
    double customY = 0.7;  // ... and of the render height, from the top

    // The overlay's rectangle in a render area of the given size, origin at its top-left corner. The
    // overlay takes the area's aspect ratio at 0.2, 0.3 or 0.4 of each side, 20 from the corner
    // edges whatever the size; a custom position is kept inside the area, the corners are not.
    Rect overlayRect(Size renderSize) const;

    bool operator==(const PiPConfig&) const = default;
};

enum class PiPTransition { cut, fade, scale, slideIn };

struct PiPSegment {
    Uuid id = Uuid::random();
    double startTime = 0;
    double endTime = 0;
    TrackType mainTrack = TrackType::primary;
    TrackType pipTrack = TrackType::secondary;
    PiPConfig config;
    PiPTransition transitionIn = PiPTransition::cut;
    PiPTransition transitionOut = PiPTransition::cut;

    // The length between the clamped times, never negative.
    double duration() const;

    bool operator==(const PiPSegment&) const = default;
};

// The fraction of the render area's sides: 0.2, 0.3 or 0.4.
double sizeFraction(PiPConfig::PiPSize size);

json::Json toJson(const PiPConfig& config);
json::Json toJson(const PiPSegment& segment);

}  // namespace glimra::model

namespace glimra {

template <>
struct EnumStrings<model::PiPConfig::PiPPosition> {
    using E = model::PiPConfig::PiPPosition;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::topLeft, "Top Left"},         {E::topRight, "Top Right"}, {E::bottomLeft, "Bottom Left"},
        {E::bottomRight, "Bottom Right"}, {E::custom, "Custom"},
    };
};

template <>
struct EnumStrings<model::PiPConfig::PiPSize> {
    using E = model::PiPConfig::PiPSize;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::small, "Small"}, {E::medium, "Medium"}, {E::large, "Large"}};
};

template <>
struct EnumStrings<model::PiPTransition> {
    using E = model::PiPTransition;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::cut, "Cut"}, {E::fade, "Fade"}, {E::scale, "Scale"}, {E::slideIn, "Slide In"}};
};

namespace json {
template <>
struct JsonDecoder<model::PiPConfig> {
    static model::PiPConfig decode(const Json& value);
};
template <>
struct JsonDecoder<model::PiPSegment> {
    static model::PiPSegment decode(const Json& value);
};
}  // namespace json

}  // namespace glimra
