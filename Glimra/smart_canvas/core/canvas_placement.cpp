/*
 * Computes the one rectangle a source takes on a canvas, and translates a canvas background into
 * the project background the compositor paints. placementRect rejects a source without a picture,
 * derives the inset frame and the source's aspect, and then lets the arrangement choose between
 * that frame, a corner, a slot beside the other source, or nothing. A last check turns a result
 * that is not finite into the zero rectangle, so bad numbers can travel through the helpers
 * unchecked. Each call handles one source, and the screen and camera slots match because both
 * calls derive them from the same layout.
 */
#include "Glimra/smart_canvas/core/canvas_placement.h"

#include <algorithm>
#include <cmath>

namespace glimra::smart_canvas {
namespace {

using model::Rect;
using model::Size;
using Layout = CanvasLayout;

constexpr double kCornerMargin = 20;

// The margin is measured from the canvas edge, not from the background's inset frame. A 200 by 100
// box at the bottom right of a 1000 by 500 canvas starts at x = 1000 - 200 - 20 = 780 and y = 380.
Rect cornerRect(Layout::PiPCorner corner, double w, double h, Size canvas) {
    const bool left = corner == Layout::PiPCorner::topLeft || corner == Layout::PiPCorner::bottomLeft;
    const bool top = corner == Layout::PiPCorner::topLeft || corner == Layout::PiPCorner::topRight;
    return {{left ? kCornerMargin : canvas.width - w - kCornerMargin,
             top ? kCornerMargin : canvas.height - h - kCornerMargin},
            {w, h}};
}

// Screen and camera one above the other, each as large as its slot allows at its own aspect.
Rect stackedRect(bool isScreen, double aspect, Size canvas, const Layout::Stacked& layout) {
    const double margin = 0.04 * canvas.width;
    const double gap = 0.02 * canvas.height;
    const double availableWidth = canvas.width - 2 * margin;
    const double availableHeight = canvas.height - 2 * margin - gap;
    const double topHeight = availableHeight * layout.topRatio;
    const double bottomHeight = availableHeight * (1 - layout.topRatio);
    // True for the screen when the screen is on top, and for the camera when the camera is, since
    // both sides of the comparison are then false.
    const bool inTop = (layout.topSource == Layout::SourceType::screen) == isScreen;
    const double slot = inTop ? topHeight : bottomHeight;
    // The slot's height or the available width limits the picture, which is then centred in its
    // slot. On a 1000 by 2000 canvas the margin and gap are both 40, so a ratio of 0.5 gives two
    // slots 940 high; a 2:1 source is held to 920 by 460 and in the top slot starts at y = 40 +
    // (940 - 460) / 2 = 280.
    const double w = std::min(availableWidth, slot * aspect);
    const double h = w / std::max(aspect, 0.1);
    const double x = margin + (availableWidth - w) / 2;
    const double y = inTop ? margin + (topHeight - h) / 2 : margin + topHeight + gap + (bottomHeight - h) / 2;
    return {{x, y}, {w, h}};
}

// The margin comes from the canvas width on all four sides. On a 1000 by 500 canvas it is 30 and
// the gap 20, so a ratio of 0.5 gives two slots 460 wide, the right one starting at 510; a 2:1
// source becomes 460 by 230, centred at y = 135.
Rect sideBySideRect(bool isScreen, double aspect, Size canvas, const Layout::SideBySide& layout) {
    const double margin = 0.03 * canvas.width;
    const double gap = 0.02 * canvas.width;
    const double availableWidth = canvas.width - 2 * margin - gap;
    const double availableHeight = canvas.height - 2 * margin;
    const double leftWidth = availableWidth * layout.ratio;
    const double rightWidth = availableWidth * (1 - layout.ratio);
    const bool inLeft = isScreen == layout.screenOnLeft;
    const double slot = inLeft ? leftWidth : rightWidth;
    const double slotX = inLeft ? margin : margin + leftWidth + gap;
    const double a = std::max(aspect, 0.1);
    const double h = std::min(availableHeight, slot / a);
    const double w = std::min(slot, h * a);
    return {{slotX + (slot - w) / 2, margin + (availableHeight - h) / 2}, {w, h}};
}

bool isFinite(const Rect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

}  // namespace

Rect placementRect(bool isScreen, Size source, Size canvas, const CanvasLayout& layout,
                   const CanvasBackground& background) {
    // Written as negations so that a side that is not a number is refused as well. It also keeps
    // the camera height below from dividing by zero.
    if (!(source.width > 0) || !(source.height > 0))
        return {};
    const double fraction = background.style == CanvasBackground::Style::transparent ? 0 : background.insetPercent;
    const double shorter = std::min(canvas.width, canvas.height);
    // Never more than half the shorter side, so the inner frame cannot turn inside out.
    const double inset = std::min(shorter * fraction, shorter / 2);
    // With a fraction of 0.1 a 1000 by 500 canvas has an inset of 50 and an inner frame of 900 by
    // 400. Stacked, side-by-side and device layouts do not use this frame; they have margins of
    // their own.
    const Rect inner{{inset, inset}, {canvas.width - 2 * inset, canvas.height - 2 * inset}};
    const double aspect = source.width / std::max(source.height, 1.0);

    const Rect rect = std::visit(
        [&](const auto& value) -> Rect {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Layout::Pip>) {
                if (isScreen)
                    return inner;
                const double w = canvas.width * value.size;
                // The height follows the camera's own aspect: a size of 0.25 on a canvas 1920 wide
                // gives 480, and a 16:9 camera is then 270 high.
                return cornerRect(value.position, w, w * source.height / source.width, canvas);
            } else if constexpr (std::is_same_v<T, Layout::CircleOverlay>) {
                return isScreen ? inner : cornerRect(value.position, value.diameter, value.diameter, canvas);
            } else if constexpr (std::is_same_v<T, Layout::ScreenOnly>) {
                return isScreen ? inner : Rect{};
            } else if constexpr (std::is_same_v<T, Layout::FaceOnly>) {
                return isScreen ? Rect{} : inner;
            } else if constexpr (std::is_same_v<T, Layout::Device>) {
                if (!isScreen)
                    return {};
                // Fixed canvas pixels, whatever the canvas size. The rectangle takes the canvas's
                // shape less this margin, not the source's aspect.
                const double m = value.device == Layout::DeviceFrame::ipadPro ? 20 : 12;
                return {{m, m}, {canvas.width - 2 * m, canvas.height - 2 * m}};
            } else if constexpr (std::is_same_v<T, Layout::Stacked>) {
                return stackedRect(isScreen, aspect, canvas, value);
            } else {
                return sideBySideRect(isScreen, aspect, canvas, value);
            }
        },
        layout.arrangement);
    return isFinite(rect) ? rect : Rect{};
}

model::VideoBackground videoBackground(const CanvasBackground& b) {
    using Style = model::VideoBackground::BackgroundStyle;
    model::VideoBackground result;
    // Only what every style shares differs from a fresh project background here; the rest of the
    // fields (image, particles, frosted look) keep their defaults.
    result.customImageRelativePath.reset();
    result.customImageOriginalFilename.reset();
    result.customImagePixelWidth = 0;
    result.customImagePixelHeight = 0;
    result.primaryColor = "#1a1a2e";
    result.secondaryColor = "#16213e";
    result.gradientAngle = 135;
    result.insetPercent = b.insetPercent;
    result.cornerRadius = b.cornerRadius;
    result.shadowEnabled = b.shadowEnabled;
    result.shadowRadius = b.shadowRadius;
    result.shadowOpacity = static_cast<double>(b.shadowOpacity);
    result.animatedGradientColors = {"#00D2FF", "#7B2FF7", "#FF6B9D"};
    result.animatedGradientSpeed = model::VideoBackground::AnimatedGradientSpeed::medium;
    result.animatedGradientDirection = model::VideoBackground::AnimatedGradientDirection::circular;
    result.frostedTintColor = "#1A1A2E";
    switch (b.style) {
        case CanvasBackground::Style::solid:
            result.style = Style::solid;
            result.primaryColor = b.primaryColor;
            break;
        case CanvasBackground::Style::gradient:
            result.style = Style::gradient;
            result.primaryColor = b.primaryColor;
            result.secondaryColor = b.secondaryColor;
            result.gradientAngle = b.gradientAngle;
            break;
        case CanvasBackground::Style::animatedGradient:
            result.style = Style::animatedGradient;
            result.animatedGradientColors = b.animatedGradientColors;
            result.animatedGradientSpeed = b.animatedGradientSpeed;
            result.animatedGradientDirection = b.animatedGradientDirection;
            break;
        case CanvasBackground::Style::blurred:
            result.style = Style::frostedGlass;
            // The canvas's primary colour becomes the tint only; the result's primary colour keeps
            // the fixed value set above.
            result.frostedTintColor = b.primaryColor;
            break;
        // The inset and corner radius copied above stay in the result, so code that reads them has
        // to look at the style first, as the fullscreen panels of the spans do.
        case CanvasBackground::Style::transparent:
            result.style = Style::none;
            break;
    }
    return result;
}

}  // namespace glimra::smart_canvas
