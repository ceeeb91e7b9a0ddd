#pragma once

#include <string_view>
#include <utility>
#include <variant>

#include "Glimra/model/canvas_format.h"
#include "platform/foundation/enum_strings.h"
#include "platform/foundation/json.h"

// How the screen and camera sources are arranged on one canvas of the canvas export, and the
// layout each format starts with.
//
// Thread: any (values).
namespace glimra::smart_canvas {

using model::CanvasBackground;
using model::CanvasFormat;

struct CanvasLayout {
    enum class PiPCorner { topLeft, topRight, bottomLeft, bottomRight };
    enum class SourceType { screen, camera };
    enum class DeviceFrame { iphone15Pro, iphone15, iphone14, ipadPro };

    // The screen fills the inner frame; the camera sits in a corner, `size` × canvas width wide.
    struct Pip {
        PiPCorner position = PiPCorner::bottomRight;
        double size = 0.25;
        bool operator==(const Pip&) const = default;
    };
    // One source above the other; `spacing` is kept and compared, the gap itself is fixed.
    struct Stacked {
        double topRatio = 0.55;
        SourceType topSource = SourceType::screen;
        double spacing = 8;
        bool operator==(const Stacked&) const = default;
    };
    // `ratio` is the left slot's share of the width.
    struct SideBySide {
        double ratio = 0.5;
        bool screenOnLeft = true;
        bool operator==(const SideBySide&) const = default;
    };
    struct ScreenOnly {
        bool operator==(const ScreenOnly&) const = default;
    };
    struct FaceOnly {
        bool operator==(const FaceOnly&) const = default;
    };
    // The screen alone inside a device's margin.
    struct Device {
        DeviceFrame device = DeviceFrame::iphone15Pro;
        bool operator==(const Device&) const = default;
    };
    // A square camera of side `diameter` canvas pixels in a corner.
    struct CircleOverlay {
        PiPCorner position = PiPCorner::bottomRight;
        double diameter = 200;
        bool operator==(const CircleOverlay&) const = default;
    };

    using Arrangement = std::variant<Pip, Stacked, SideBySide, ScreenOnly, FaceOnly, Device, CircleOverlay>;
    Arrangement arrangement = ScreenOnly{};

    // Same case and every value equal; numbers compare numerically, so NaN equals nothing.
    bool operator==(const CanvasLayout&) const = default;
};

json::Json toJson(const CanvasLayout& layout);

// The symbol shown for a format and the layout a newly chosen format starts with.
std::string_view iconName(CanvasFormat format);
CanvasLayout defaultLayout(CanvasFormat format);

}  // namespace glimra::smart_canvas

namespace glimra {

template <>
struct EnumStrings<smart_canvas::CanvasLayout::PiPCorner> {
    using E = smart_canvas::CanvasLayout::PiPCorner;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::topLeft, "topLeft"},
        {E::topRight, "topRight"},
        {E::bottomLeft, "bottomLeft"},
        {E::bottomRight, "bottomRight"},
    };
};

template <>
struct EnumStrings<smart_canvas::CanvasLayout::SourceType> {
    using E = smart_canvas::CanvasLayout::SourceType;
    static constexpr std::pair<E, std::string_view> kTable[] = {{E::screen, "screen"}, {E::camera, "camera"}};
};

template <>
struct EnumStrings<smart_canvas::CanvasLayout::DeviceFrame> {
    using E = smart_canvas::CanvasLayout::DeviceFrame;
    static constexpr std::pair<E, std::string_view> kTable[] = {
        {E::iphone15Pro, "iPhone 15 Pro"},
        {E::iphone15, "iPhone 15"},
        {E::iphone14, "iPhone 14"},
        {E::ipadPro, "iPad Pro"},
    };
};

namespace json {
// One member keyed by the case name holding an object of the case's values; members that name no
// case are ignored, and anything but exactly one case key is refused.
template <>
struct JsonDecoder<smart_canvas::CanvasLayout> {
    static smart_canvas::CanvasLayout decode(const Json& value);
};
}  // namespace json

}  // namespace glimra
