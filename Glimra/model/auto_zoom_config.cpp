/*
 * Fills an automatic zoom configuration from one of two sources, a fixed table of presets or a
 * stored JSON object, and writes it back to JSON. The table rows are positional, so their values
 * must stay in the field order of the struct; two swapped numbers would still compile. The encoder
 * and decoder name the same fifteen keys, and a field added to the struct has to be added to both
 * as well as to the table.
 */
#include "Glimra/model/auto_zoom_config.h"

namespace glimra::model {
namespace {

using Preset = AutoZoomConfig::AutoZoomPreset;

// Fields in declaration order: click, typing and scroll zoom, zoom in, hold, zoom out, merge
// threshold, minimum gap, smooth follow on, follow zoom, pan, idle delay, idle return, grid, preset.
constexpr AutoZoomConfig kPresets[] = {
    {1.5, 1.2, 1.1, 0.3, 1.0, 0.4, 0.8, 0.5, false, 1.3, 0.4, 3.0, 0.8, 3, Preset::defaultPreset},
    {1.4, 1.2, 1.1, 0.3, 1.0, 0.4, 0.8, 0.5, true, 1.3, 0.4, 3.0, 0.8, 3, Preset::smoothFollow},
    {1.6, 1.0, 1.0, 0.25, 1.2, 0.35, 0.6, 0.5, false, 1.3, 0.4, 3.0, 0.8, 3, Preset::clickFocus},
    {1.8, 1.6, 1.1, 0.25, 1.5, 0.35, 0.6, 0.4, true, 1.4, 0.35, 2.5, 0.7, 4, Preset::tutorial},
    {1.8, 1.4, 1.15, 0.6, 2.5, 0.8, 1.2, 0.8, true, 1.25, 0.7, 4.0, 1.2, 3, Preset::cinematic},
};

}  // namespace

// Searches by the row's own preset field, not by its position, so rows may be reordered freely.
// Asking for tutorial passes three rows and returns the fourth, with click zoom 1.8, hold 1.5 and
// grid 4.
AutoZoomConfig AutoZoomConfig::forPreset(AutoZoomPreset preset) {
    for (const AutoZoomConfig& config : kPresets) {
        if (config.preset == preset)
            return config;
    }
    // Reached only by a value outside the five enumerators; the struct's initializers equal the
    // first row.
    return AutoZoomConfig{};
}

json::Json toJson(const AutoZoomConfig& c) {
    json::Json o = json::Json::object();
    o["clickZoomScale"] = c.clickZoomScale;
    o["typingZoomScale"] = c.typingZoomScale;
    o["scrollZoomScale"] = c.scrollZoomScale;
    o["zoomInDuration"] = c.zoomInDuration;
    o["holdDuration"] = c.holdDuration;
    o["zoomOutDuration"] = c.zoomOutDuration;
    o["mergeThreshold"] = c.mergeThreshold;
    o["minimumGap"] = c.minimumGap;
    o["enableSmoothFollow"] = c.enableSmoothFollow;
    o["smoothFollowZoomScale"] = c.smoothFollowZoomScale;
    o["smoothPanDuration"] = c.smoothPanDuration;
    o["idleReturnDelay"] = c.idleReturnDelay;
    o["idleReturnDuration"] = c.idleReturnDuration;
    o["regionGridSize"] = c.regionGridSize;
    o["preset"] = json::enumValue(c.preset);
    return o;
}

}  // namespace glimra::model

namespace glimra::json {

// No field falls back to its default from the struct here. Designated initializers must follow
// declaration order, so moving a field there means moving it here.
model::AutoZoomConfig JsonDecoder<model::AutoZoomConfig>::decode(const Json& v) {
    return model::AutoZoomConfig{
        .clickZoomScale = requiredValue<double>(v, "clickZoomScale"),
        .typingZoomScale = requiredValue<double>(v, "typingZoomScale"),
        .scrollZoomScale = requiredValue<double>(v, "scrollZoomScale"),
        .zoomInDuration = requiredValue<double>(v, "zoomInDuration"),
        .holdDuration = requiredValue<double>(v, "holdDuration"),
        .zoomOutDuration = requiredValue<double>(v, "zoomOutDuration"),
        .mergeThreshold = requiredValue<double>(v, "mergeThreshold"),
        .minimumGap = requiredValue<double>(v, "minimumGap"),
        .enableSmoothFollow = requiredValue<bool>(v, "enableSmoothFollow"),
        .smoothFollowZoomScale = requiredValue<double>(v, "smoothFollowZoomScale"),
        .smoothPanDuration = requiredValue<double>(v, "smoothPanDuration"),
        .idleReturnDelay = requiredValue<double>(v, "idleReturnDelay"),
        .idleReturnDuration = requiredValue<double>(v, "idleReturnDuration"),
        .regionGridSize = requiredValue<int>(v, "regionGridSize"),
        .preset = requiredValue<model::AutoZoomConfig::AutoZoomPreset>(v, "preset"),
    };
}

}  // namespace glimra::json
