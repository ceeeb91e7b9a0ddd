#include "Glimra/model/zoom_pan.h"

#include <algorithm>
#include <cmath>

#include "Glimra/model/model_json.h"

namespace glimra::model {
namespace {

double eased(ZoomPanEffect::EasingType easing, double p) {
    switch (easing) {
        case ZoomPanEffect::EasingType::linear:
            return p;
        case ZoomPanEffect::EasingType::easeIn:
            return p * p;
        case ZoomPanEffect::EasingType::easeOut:
            return p * (2 - p);
        case ZoomPanEffect::EasingType::easeInOut:
            return p < 0.5 ? 2 * p * p : -1 + (4 - 2 * p) * p;
    }
    return p;
}

Rect interpolated(const Rect& from, const Rect& to, double e) {
    const double w0 = std::abs(from.size.width);
    const double h0 = std::abs(from.size.height);
    return Rect{{from.origin.x + e * (to.origin.x - from.origin.x), from.origin.y + e * (to.origin.y - from.origin.y)},
                {w0 + e * (std::abs(to.size.width) - w0), h0 + e * (std::abs(to.size.height) - h0)}};
}

// Position in a stable sort by time: the time, then the stored index.
bool sortsBefore(const std::vector<ZoomPanKeyframe>& keyframes, size_t a, size_t b) {
    return keyframes[a].time < keyframes[b].time || (keyframes[a].time == keyframes[b].time && a < b);
}

}  // namespace

std::vector<ZoomPanKeyframe> stableSortByTime(std::vector<ZoomPanKeyframe> keyframes) {
    std::stable_sort(keyframes.begin(), keyframes.end(),
                     [](const ZoomPanKeyframe& a, const ZoomPanKeyframe& b) { return a.time < b.time; });
    return keyframes;
}

Rect ZoomPanEffect::zoomRect(double time) const {
    const size_t n = keyframes.size();
    if (n == 0)
        return Rect{{0, 0}, {1, 1}};
    if (n == 1)
        return keyframes[0].rect;
    // One pass finds what a stable sort by time would put first and last, and the enclosing pair:
    // the pair ends at the first keyframe in sorted order whose time is at or after `time`, and
    // starts at the keyframe sorted just before it.
    size_t first = 0;
    size_t last = 0;
    size_t before = n;
    size_t after = n;
    for (size_t i = 0; i < n; ++i) {
        if (sortsBefore(keyframes, i, first))
            first = i;
        if (sortsBefore(keyframes, last, i))
            last = i;
        if (keyframes[i].time >= time && (after == n || sortsBefore(keyframes, i, after)))
            after = i;
        if (keyframes[i].time < time && (before == n || sortsBefore(keyframes, before, i)))
            before = i;
    }
    if (!(time > keyframes[first].time))
        return interpolated(keyframes[first].rect, keyframes[first].rect, 0);
    if (!(time <= keyframes[last].time))
        return interpolated(keyframes[last].rect, keyframes[last].rect, 0);
    // Here keyframes[first].time < time <= keyframes[last].time, so both ends of the pair exist.
    const double d = keyframes[after].time - keyframes[before].time;
    const double p = d > 0 ? (time - keyframes[before].time) / d : 0;
    return interpolated(keyframes[before].rect, keyframes[after].rect, eased(easing, p));
}

json::Json toJson(const ZoomPanKeyframe& keyframe) {
    json::Json object = json::Json::object();
    object["id"] = toJson(keyframe.id);
    object["time"] = keyframe.time;
    object["rect"] = toJson(keyframe.rect);
    object["rotation"] = keyframe.rotation;
    return object;
}

}  // namespace glimra::model

namespace glimra::json {

model::ZoomPanKeyframe JsonDecoder<model::ZoomPanKeyframe>::decode(const Json& value) {
    return model::ZoomPanKeyframe{
        .id = requiredValue<Uuid>(value, "id"),
        .time = requiredValue<double>(value, "time"),
        .rect = requiredValue<model::Rect>(value, "rect"),
        .rotation = requiredValue<double>(value, "rotation"),
    };
}

}  // namespace glimra::json
