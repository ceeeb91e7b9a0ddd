#pragma once

#include <string_view>
#include <utility>

#include "platform/foundation/enum_strings.h"
#include "platform/foundation/json.h"

// The settings of the automatic zoom, stored in the project, and the five named presets that the
// auto-zoom inspector applies. A configuration made without arguments holds the "Default" preset.
//
// Thread: any. The presets are constants; EnumStrings lists them in the inspector's order.
namespace glimra::model {

struct AutoZoomConfig {
    enum class AutoZoomPreset { defaultPreset, smoothFollow, clickFocus, tutorial, cinematic };

    double clickZoomScale = 1.5;      // zoom factor for clicks: the zoom rectangle's side is 1 / factor
    double typingZoomScale = 1.2;     // zoom factor for key presses
    double scrollZoomScale = 1.1;     // zoom factor for scrolling
    double zoomInDuration = 0.3;      // seconds of lead before the event
    double holdDuration = 1.0;        // seconds the zoom is held after the (last) event
    double zoomOutDuration = 0.4;     // seconds of the return
    double mergeThreshold = 0.8;      // largest gap, in seconds, between the events of one burst
    double minimumGap = 0.5;          // stored and set by the presets only
    bool enableSmoothFollow = false;  // follow the activity instead of zooming per burst
    double smoothFollowZoomScale = 1.3;
    double smoothPanDuration = 0.4;                         // seconds of lead of a pan to the next follow position
    double idleReturnDelay = 3.0;                           // seconds of inactivity before the return to the full frame
    double idleReturnDuration = 0.8;                        // seconds of that return
    int regionGridSize = 3;                                 // follow positions snap to the centres of an n x n grid
    AutoZoomPreset preset = AutoZoomPreset::defaultPreset;  // the preset last applied

    // The configuration of a preset, with `preset` set to it.
    static AutoZoomConfig forPreset(AutoZoomPreset preset);
    // Writes every field from the preset's configuration.
    void apply(AutoZoomPreset newPreset) { *this = forPreset(newPreset); }

    bool operator==(const AutoZoomConfig&) const = default;
};

// All fifteen keys, in field order.
json::Json toJson(const AutoZoomConfig& config);

}  // namespace glimra::model

namespace glimra {

template <>
struct EnumStrings<model::AutoZoomConfig::AutoZoomPreset> {
    using E = model::AutoZoomConfig::AutoZoomPreset;
    static constexpr std::pair<E, std::string_view> kTable[] = {{E::defaultPreset, "Default"},
                                                                {E::smoothFollow, "Smooth Follow"},
                                                                {E::clickFocus, "Click Focus"},
                                                                {E::tutorial, "Tutorial"},
                                                                {E::cinematic, "Cinematic"}};
};

}  // namespace glimra

namespace glimra::json {

// Requires all fifteen keys.
template <>
struct JsonDecoder<model::AutoZoomConfig> {
    static model::AutoZoomConfig decode(const Json& value);
};

}  // namespace glimra::json
