/*
 * Names layout states, maps them to presets, hashes them, and converts both layout types to and
 * from JSON. A VideoLayout is stored with its canvas and arrangement plus a mode derived from the
 * arrangement; decoding prefers the first two and falls back to the mode. LayoutState is stricter,
 * with no fallback or clamping. Preset matching rests on displayName, so a change to the names or
 * to which fields they depend on also changes which preset a state matches.
 */
#include "Glimra/model/video_layout.h"

#include <algorithm>

#include "Glimra/model/hash_combine.h"

namespace glimra::model {
namespace {

using Mode = VideoLayout::LayoutMode;
using Order = VideoLayout::StackOrder;

}  // namespace

// The canvas plays no part, so the mode alone can't restore a layout: a vertical canvas with a
// fullscreen arrangement gives fullscreen, which decode turns into a horizontal canvas.
VideoLayout::LayoutMode layoutMode(Arrangement arrangement) {
    switch (arrangement) {
        case Arrangement::fullscreen:
            return Mode::fullscreen;
        case Arrangement::sideBySide:
            return Mode::sideBySide;
        case Arrangement::stacked:
            return Mode::vertical;
    }
    // Reached only by a value outside the enumerators, for instance one made by a cast.
    return Mode::fullscreen;
}

// The returned view points at a string literal, so it outlives the state. Side by side and stacked
// ignore both showPiP and the stack order.
std::string_view LayoutState::displayName() const {
    switch (mode) {
        case Mode::sideBySide:
            return "Side by Side";
        case Mode::vertical:
            return "Stacked";
        case Mode::fullscreen:
            break;
    }
    // The name tells the small picture, not the source filling the frame: with cameraOnTop the
    // camera fills it and the screen is inset, hence "PiP (Screen)".
    if (showPiP)
        return stackOrder == Order::cameraOnTop ? "PiP (Screen)" : "PiP (Camera)";
    return stackOrder == Order::cameraOnTop ? "Camera" : "Screen";
}

// Compares names, not fields, so differences the name hides are lost. A stacked state with ratio
// 0.3, cameraOnTop and no PiP becomes the stacked preset with 0.6, screenOnTop and showPiP true.
LayoutState LayoutState::matchingPreset() const {
    const std::string_view name = displayName();
    for (const LayoutState& preset : presets()) {
        if (preset.displayName() == name)
            return preset;
    }
    return *this;
}

// The six entries yield six different names, in the order Screen, Camera, PiP (Camera), PiP
// (Screen), Stacked, Side by Side. A second entry with one of these names would never be found by
// matchingPreset, which stops at the first.
const std::vector<LayoutState>& LayoutState::presets() {
    static const std::vector<LayoutState> kPresets{
        {Mode::fullscreen, 0.6, Order::screenOnTop, false}, {Mode::fullscreen, 0.6, Order::cameraOnTop, false},
        {Mode::fullscreen, 0.6, Order::screenOnTop, true},  {Mode::fullscreen, 0.6, Order::cameraOnTop, true},
        {Mode::vertical, 0.6, Order::screenOnTop, true},    {Mode::sideBySide, 0.6, Order::screenOnTop, true},
    };
    return kPresets;
}

json::Json toJson(const VideoLayout& layout) {
    json::Json object = json::Json::object();
    object["canvasFormat"] = json::enumValue(layout.canvasFormat);
    object["arrangement"] = json::enumValue(layout.arrangement);
    // Derived at writing time; decode looks at it only when "canvasFormat" or "arrangement" is
    // absent.
    object["mode"] = json::enumValue(layoutMode(layout.arrangement));
    object["stackRatio"] = layout.stackRatio;
    object["stackOrder"] = json::enumValue(layout.stackOrder);
    object["sideBySideRatio"] = layout.sideBySideRatio;
    object["cropAlignment"] = json::enumValue(layout.cropAlignment);
    object["panelCornerRadius"] = layout.panelCornerRadius;
    object["panelShadow"] = layout.panelShadow;
    return object;
}

json::Json toJson(const LayoutState& state) {
    json::Json object = json::Json::object();
    object["mode"] = json::enumValue(state.mode);
    object["stackRatio"] = state.stackRatio;
    object["stackOrder"] = json::enumValue(state.stackOrder);
    object["showPiP"] = state.showPiP;
    return object;
}

}  // namespace glimra::model

// Covers the same four fields as operator==. A field dropped from the comparison must be dropped
// here too, or equal states could hash differently.
size_t std::hash<glimra::model::LayoutState>::operator()(const glimra::model::LayoutState& state) const noexcept {
    size_t seed = 0;
    glimra::model::hashCombine(seed, state.mode);
    glimra::model::hashCombine(seed, state.stackRatio);
    glimra::model::hashCombine(seed, state.stackOrder);
    glimra::model::hashCombine(seed, state.showPiP);
    return seed;
}

namespace glimra::json {

model::VideoLayout JsonDecoder<model::VideoLayout>::decode(const Json& value) {
    using model::VideoLayout;
    if (!value.is_object())
        detail::throwTypeMismatch(value, "an object");
    VideoLayout layout;
    // Raised to the lower bound first, then cut to the upper: 0.1 becomes 0.2 and 0.95 becomes
    // 0.8. The fallback repeats the struct's default, so the two should change together.
    layout.stackRatio = std::min(std::max(valueOr<double>(value, "stackRatio", 0.6), 0.2), 0.8);
    layout.stackOrder = valueOr(value, "stackOrder", VideoLayout::StackOrder::screenOnTop);
    layout.sideBySideRatio = std::min(std::max(valueOr<double>(value, "sideBySideRatio", 0.5), 0.1), 1.0);
    layout.cropAlignment = valueOr(value, "cropAlignment", VideoLayout::CropAlignment::center);
    layout.panelCornerRadius = std::max(valueOr<double>(value, "panelCornerRadius", 24.0), 0.0);
    layout.panelShadow = valueOr(value, "panelShadow", true);

    const auto canvas = optionalValue<model::CanvasOrientation>(value, "canvasFormat");
    // Both keys count or neither does. With "canvasFormat" alone, its value is dropped and the
    // mode decides both; without it, "arrangement" isn't even read.
    const auto arrangement = canvas ? optionalValue<model::Arrangement>(value, "arrangement") : std::nullopt;
    if (canvas && arrangement) {
        layout.canvasFormat = *canvas;
        layout.arrangement = *arrangement;
        return layout;
    }
    // With no "mode" either, the result is a horizontal fullscreen layout.
    switch (valueOr(value, "mode", VideoLayout::LayoutMode::fullscreen)) {
        case VideoLayout::LayoutMode::fullscreen:
            layout.canvasFormat = model::CanvasOrientation::horizontal;
            layout.arrangement = model::Arrangement::fullscreen;
            break;
        case VideoLayout::LayoutMode::sideBySide:
            layout.canvasFormat = model::CanvasOrientation::horizontal;
            layout.arrangement = model::Arrangement::sideBySide;
            break;
        case VideoLayout::LayoutMode::vertical:
            layout.canvasFormat = model::CanvasOrientation::vertical;
            layout.arrangement = model::Arrangement::stacked;
            break;
    }
    return layout;
}

// The stack ratio is taken as stored: 0.95 stays 0.95, unlike in VideoLayout.
model::LayoutState JsonDecoder<model::LayoutState>::decode(const Json& value) {
    return {
        .mode = requiredValue<model::VideoLayout::LayoutMode>(value, "mode"),
        .stackRatio = requiredValue<double>(value, "stackRatio"),
        .stackOrder = requiredValue<model::VideoLayout::StackOrder>(value, "stackOrder"),
        .showPiP = requiredValue<bool>(value, "showPiP"),
    };
}

}  // namespace glimra::json
