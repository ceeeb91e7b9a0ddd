#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "Glimra/model/video_background.h"
#include "platform/foundation/enum_strings.h"
#include "platform/foundation/json.h"

// How the camera and screen sources share the canvas: the project's base layout (VideoLayout) and
// one arrangement as the timeline's layout transitions use it (LayoutState).
//
// Thread: any (values). LayoutState::presets() is built at compile time.
namespace glimra::model {

enum class Arrangement { fullscreen, sideBySide, stacked };

struct VideoLayout {
    enum class LayoutMode { fullscreen, sideBySide, vertical };
    enum class StackOrder { screenOnTop, cameraOnTop };
    enum class CropAlignment { left, center, right };

    CanvasOrientation canvasFormat = CanvasOrientation::horizontal;
    Arrangement arrangement = Arrangement::fullscreen;
    double stackRatio = 0.6;  // 0.2 ... 0.8 after decoding
    StackOrder stackOrder = StackOrder::screenOnTop;
    double sideBySideRatio = 0.5;  // the camera's size side by side; 0.1 ... 1.0 after decoding
    CropAlignment cropAlignment = CropAlignment::center;
    double panelCornerRadius = 24;  // points; never negative after decoding
    bool panelShadow = true;

    bool operator==(const VideoLayout&) const = default;
};

// The mode written beside the arrangement for older readers: stacked is "Vertical".
VideoLayout::LayoutMode layoutMode(Arrangement arrangement);

struct LayoutState {
    VideoLayout::LayoutMode mode = VideoLayout::LayoutMode::fullscreen;
    double stackRatio = 0.6;
    // Full screen: which source fills the frame (cameraOnTop: the camera). Stacked: which is on top.
    VideoLayout::StackOrder stackOrder = VideoLayout::StackOrder::screenOnTop;
    bool showPiP = false;  // full screen: the other source as a picture in picture

    // "Screen", "Camera", "PiP (Camera)", "PiP (Screen)", "Stacked" or "Side by Side"; the stack ratio
    // never changes the name.
    std::string_view displayName() const;
    // The first preset with this state's display name (all four fields replaced), or this state.
    LayoutState matchingPreset() const;

    // The six layout presets in picker order, each with stack ratio 0.6.
    static const std::vector<LayoutState>& presets();

    bool operator==(const LayoutState&) const = default;
};

json::Json toJson(const VideoLayout& layout);
json::Json toJson(const LayoutState& state);

}  // namespace glimra::model

template <>
struct std::hash<glimra::model::LayoutState> {
    size_t operator()(const glimra::model::LayoutState& state) const noexcept;
};

namespace glimra {

template <>
struct EnumStrings<model::Arrangement> {
    static constexpr std::pair<model::Arrangement, std::string_view> kTable[] = {
        {model::Arrangement::fullscreen, "Fullscreen"},
        {model::Arrangement::sideBySide, "Side by Side"},
        {model::Arrangement::stacked, "Stacked"},
    };
};

template <>
struct EnumStrings<model::VideoLayout::LayoutMode> {
    using E = model::VideoLayout::LayoutMode;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::fullscreen, "Fullscreen"}, {E::sideBySide, "Side by Side"}, {E::vertical, "Vertical"}};
};

template <>
struct EnumStrings<model::VideoLayout::StackOrder> {
    using E = model::VideoLayout::StackOrder;
    static constexpr std::pair<E, std::string_view> kTable[] = {{E::screenOnTop, "Screen on Top"},
                                                                {E::cameraOnTop, "Camera on Top"}};
};

template <>
struct EnumStrings<model::VideoLayout::CropAlignment> {
    using E = model::VideoLayout::CropAlignment;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::left, "Left"}, {E::center, "Center"}, {E::right, "Right"}};
};

namespace json {
// Every key is optional: missing ones take the defaults, the ratios and the corner radius are
// brought into range, and an old layout without "canvasFormat" or "arrangement" takes both from
// its "mode".
template <>
struct JsonDecoder<model::VideoLayout> {
    static model::VideoLayout decode(const Json& value);
};
template <>
struct JsonDecoder<model::LayoutState> {
    static model::LayoutState decode(const Json& value);
};
}  // namespace json

}  // namespace glimra
