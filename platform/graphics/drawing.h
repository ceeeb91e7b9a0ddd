#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "platform/graphics/frame.h"
#include "platform/graphics/image_ops.h"

namespace glimra::graphics {

// Vector drawing into frames. Shapes are antialiased and composited source-over onto what the
// frame already holds; Cairo blends in encoded sRGB, unlike the float operations in image_ops.h.

using Paint = std::variant<Color, LinearGradient, RadialGradient>;

// radius is clamped to half the shorter side; 0 gives a plain rectangle.
void fillRoundedRect(Frame& frame, const RectF& rect, double radius, const Paint& paint);
// The line is centred on the outline.
void strokeRoundedRect(Frame& frame, const RectF& rect, double radius, double lineWidth, const Paint& paint);
void fillEllipse(Frame& frame, const RectF& bounds, const Paint& paint);

enum class TextAlignment { kLeft, kCenter, kRight };

struct TextStyle {
    std::string fontFamily = "Sans";
    double sizePx = 32.0;
    bool bold = false;
    bool italic = false;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    TextAlignment alignment = TextAlignment::kLeft;
    double maxWidth = 0.0;  // wrap at this width in pixels; 0 for no wrapping
};

struct TextSize {
    double width = 0.0;
    double height = 0.0;
};

// The size the text takes when laid out in this style (logical extents, in pixels).
TextSize measureText(std::string_view utf8, const TextStyle& style);
// Draws the text with the top-left of its layout box at origin; returns its size. Invalid UTF-8
// is drawn with replacement characters rather than rejected.
TextSize drawText(Frame& frame, std::string_view utf8, const TextStyle& style, PointF origin);

}  // namespace glimra::graphics
