#pragma once

#include <vector>

#include "Glimra/model/geometry.h"
#include "platform/foundation/json.h"
#include "platform/foundation/uuid.h"

// Zoom-and-pan keyframes (which part of the frame is shown at a time) and the in-memory effect that
// animates a crop between them. The project keeps keyframe lists for its automatic zoom and inside
// zoom-and-pan effect segments; the compositor builds a ZoomPanEffect for a segment and asks it for
// the rectangle of each frame.
//
// Thread: any (values).
namespace glimra::model {

struct ZoomPanKeyframe {
    Uuid id = Uuid::random();
    double time = 0;            // seconds
    Rect rect{{0, 0}, {1, 1}};  // normalised to the frame: (0, 0, 1, 1) is the whole frame
    double rotation = 0;        // stored with the keyframe; the evaluation does not read it

    bool operator==(const ZoomPanKeyframe&) const = default;
};

// The keyframes by time, smaller first; keyframes at the same time keep their order.
std::vector<ZoomPanKeyframe> stableSortByTime(std::vector<ZoomPanKeyframe> keyframes);

// Never stored.
struct ZoomPanEffect {
    enum class EasingType { linear, easeIn, easeOut, easeInOut };

    Uuid id = Uuid::random();
    Uuid clipId;
    std::vector<ZoomPanKeyframe> keyframes;  // any order
    EasingType easing = EasingType::linear;

    // The rectangle shown at `time`: the whole frame without keyframes, the one keyframe's rectangle
    // when there is one, else the eased interpolation between the two keyframes (in time order) that
    // enclose `time`, with widths and heights taken as their absolute values. Before the first
    // keyframe (or for a time that is not a number) the first keyframe's rectangle holds, after the
    // last one the last keyframe's. Allocates nothing; the keyframe list need not be sorted.
    Rect zoomRect(double time) const;
};

json::Json toJson(const ZoomPanKeyframe& keyframe);

}  // namespace glimra::model

namespace glimra::json {

// Requires "id", "time", "rect" and "rotation".
template <>
struct JsonDecoder<model::ZoomPanKeyframe> {
    static model::ZoomPanKeyframe decode(const Json& value);
};

}  // namespace glimra::json
