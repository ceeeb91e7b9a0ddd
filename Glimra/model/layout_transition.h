#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "Glimra/model/video_layout.h"
#include "platform/foundation/enum_strings.h"
#include "platform/foundation/json.h"
#include "platform/foundation/uuid.h"

// Animated changes of the layout over the timeline, and the keyframes of the side-by-side camera
// size.
//
// Thread: any (values).
namespace glimra::model {

enum class LayoutTransitionStyle { morph, cardFlip, cubeRotation, depthPush, slideUp, squeeze, circleReveal };

// The length a transition of the style gets when none is given, seconds.
double defaultDuration(LayoutTransitionStyle style);

struct LayoutTransitionSegment {
    Uuid id = Uuid::random();
    double time = 0;      // start on the project timeline, seconds
    double duration = 0;  // seconds
    LayoutTransitionStyle style = LayoutTransitionStyle::morph;
    LayoutState fromLayout;
    LayoutState toLayout;

    bool operator==(const LayoutTransitionSegment&) const = default;
};

// The transitions as the editor, preview and export play them in a project of `projectDuration`
// seconds: times and durations repaired (a duration at least 0.05 s, 0.6 s when not a number), stack
// ratios brought to 0.2 ... 0.8, sorted by time (then by identifier text), and laid one after the
// other so that none overlaps the one before; what no longer fits is shortened or dropped. Empty
// when the duration is not a positive finite number; a duration past twelve hours counts as twelve.
std::vector<LayoutTransitionSegment> normalizedTransitions(const std::vector<LayoutTransitionSegment>& segments,
                                                           double projectDuration);

struct SideBySideCameraSizeKeyframe {
    Uuid id = Uuid::random();
    double time = 0;     // seconds on the project timeline
    double ratio = 0.5;  // the same measure as VideoLayout::sideBySideRatio

    bool operator==(const SideBySideCameraSizeKeyframe&) const = default;
};

json::Json toJson(const LayoutTransitionSegment& segment);
json::Json toJson(const SideBySideCameraSizeKeyframe& keyframe);

}  // namespace glimra::model

template <>
struct std::hash<glimra::model::SideBySideCameraSizeKeyframe> {
    size_t operator()(const glimra::model::SideBySideCameraSizeKeyframe& keyframe) const noexcept;
};

namespace glimra {

template <>
struct EnumStrings<model::LayoutTransitionStyle> {
    using E = model::LayoutTransitionStyle;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::morph, "Morph"},
        {E::cardFlip, "Card Flip"},
        {E::cubeRotation, "Cube Rotation"},
        {E::depthPush, "Depth Push"},
        {E::slideUp, "Slide Up"},
        {E::squeeze, "Squeeze"},
        {E::circleReveal, "Circle Reveal"},
    };
};

namespace json {
template <>
struct JsonDecoder<model::LayoutTransitionSegment> {
    static model::LayoutTransitionSegment decode(const Json& value);
};
template <>
struct JsonDecoder<model::SideBySideCameraSizeKeyframe> {
    static model::SideBySideCameraSizeKeyframe decode(const Json& value);
};
}  // namespace json

}  // namespace glimra
