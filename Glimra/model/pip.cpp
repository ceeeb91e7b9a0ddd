/*
 * Places the picture-in-picture overlay and stores its settings and segments as JSON. The
 * rectangle is worked out afresh from the size, the position and the render area on each call, so
 * nothing has to be updated when the canvas changes. In JSON a segment carries its whole config as
 * a nested object, written and read by the config's own pair of functions.
 */
#include "Glimra/model/pip.h"

#include <algorithm>

#include "Glimra/model/model_json.h"
#include "Glimra/model/timeline_time.h"

namespace glimra::model {
namespace {

constexpr double kMargin = 20;

}  // namespace

double sizeFraction(PiPConfig::PiPSize size) {
    switch (size) {
        case PiPConfig::PiPSize::small:
            return 0.2;
        case PiPConfig::PiPSize::medium:
            return 0.3;
        case PiPConfig::PiPSize::large:
            return 0.4;
    }
    // Reached only by a value outside the enum, which is treated as medium. The switch has no
    // default label, so compilers can warn when a new size is not handled.
    return 0.3;
}

// With a medium overlay on 1920x1080, w is 576 and h is 324, so bottomRight puts the origin at
// 1920 - 576 - 20 = 1324 and 1080 - 324 - 20 = 736.
Rect PiPConfig::overlayRect(Size renderSize) const {
    const double W = renderSize.width;
    const double H = renderSize.height;
    const double f = sizeFraction(size);
    const double w = W * f;
    const double h = H * f;
    Point origin;
    switch (position) {
        case PiPPosition::topLeft:
            origin = {kMargin, kMargin};
            break;
        case PiPPosition::topRight:
            origin = {W - w - kMargin, kMargin};
            break;
        case PiPPosition::bottomLeft:
            origin = {kMargin, H - h - kMargin};
            break;
        case PiPPosition::bottomRight:
            origin = {W - w - kMargin, H - h - kMargin};
            break;
        // The fractions give the centre, hence half the overlay is taken off. On a width of 1920
        // with w = 576, customX 0.7 gives 1344 - 288 = 1056; 0.9 gives 1440 and is held at 1920 -
        // 576 = 1344.
        case PiPPosition::custom:
            // At most the far edge first, then at least 0: an area smaller than the overlay puts it at 0.
            origin = {std::max(std::min(W * customX - w / 2, W - w), 0.0),
                      std::max(std::min(H * customY - h / 2, H - h), 0.0)};
            break;
    }
    return {origin, {w, h}};
}

double PiPSegment::duration() const {
    // Both ends are clamped before the subtraction. A segment that ends before it starts, such as
    // 8 to 5, counts as 0 long.
    return std::max(clampedTimelineTime(endTime) - clampedTimelineTime(startTime), 0.0);
}

json::Json toJson(const PiPConfig& config) {
    json::Json object = json::Json::object();
    object["position"] = json::enumValue(config.position);
    object["size"] = json::enumValue(config.size);
    object["cornerRadius"] = config.cornerRadius;
    object["borderWidth"] = config.borderWidth;
    object["borderColor"] = config.borderColor;
    object["shadow"] = config.shadow;
    object["customX"] = config.customX;
    object["customY"] = config.customY;
    return object;
}

// The duration is left out because it follows from the two times.
json::Json toJson(const PiPSegment& segment) {
    json::Json object = json::Json::object();
    object["id"] = toJson(segment.id);
    object["startTime"] = segment.startTime;
    object["endTime"] = segment.endTime;
    object["mainTrack"] = json::enumValue(segment.mainTrack);
    object["pipTrack"] = json::enumValue(segment.pipTrack);
    object["config"] = toJson(segment.config);
    object["transitionIn"] = json::enumValue(segment.transitionIn);
    object["transitionOut"] = json::enumValue(segment.transitionOut);
    return object;
}

}  // namespace glimra::model

namespace glimra::json {

model::PiPConfig JsonDecoder<model::PiPConfig>::decode(const Json& value) {
    // Designated initialisers have to keep the order in which PiPConfig declares its fields, so a
    // new field goes in at the same place here.
    return {
        .position = requiredValue<model::PiPConfig::PiPPosition>(value, "position"),
        .size = requiredValue<model::PiPConfig::PiPSize>(value, "size"),
        .cornerRadius = requiredValue<double>(value, "cornerRadius"),
        .borderWidth = requiredValue<double>(value, "borderWidth"),
        .borderColor = requiredValue<std::string>(value, "borderColor"),
        .shadow = requiredValue<bool>(value, "shadow"),
        .customX = requiredValue<double>(value, "customX"),
        .customY = requiredValue<double>(value, "customY"),
    };
}

model::PiPSegment JsonDecoder<model::PiPSegment>::decode(const Json& value) {
    return {
        .id = requiredValue<Uuid>(value, "id"),
        .startTime = requiredValue<double>(value, "startTime"),
        .endTime = requiredValue<double>(value, "endTime"),
        .mainTrack = requiredValue<model::TrackType>(value, "mainTrack"),
        .pipTrack = requiredValue<model::TrackType>(value, "pipTrack"),
        .config = requiredValue<model::PiPConfig>(value, "config"),
        .transitionIn = requiredValue<model::PiPTransition>(value, "transitionIn"),
        .transitionOut = requiredValue<model::PiPTransition>(value, "transitionOut"),
    };
}

}  // namespace glimra::json
