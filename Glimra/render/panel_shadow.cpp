#include "Glimra/render/panel_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Glimra/render/bottom_up.h"
#include "platform/composition/layer_drawing.h"
#include "platform/graphics/drawing.h"
#include "platform/graphics/image_ops.h"

namespace glimra::render {

namespace {

// How far a corner's bend shows in the blurred mask beyond its arc, past the blur's reach: room to
// spare.
constexpr int kBendMargin = 11;
// Blurs are kept in quarter pixels; one of this many quarters or less is none.
constexpr int kLargestBlurQuarters = 4 * 400;

float sigmaOf(int blurQuarters) {
    return static_cast<float>(blurQuarters) / 8.0f;
}

int paddingOfQuarters(int blurQuarters) {
    return static_cast<int>(std::ceil(3.0 * sigmaOf(blurQuarters)));
}

graphics::Frame blurredMask(int width, int height, double radius, int blurQuarters) {
    const int padding = paddingOfQuarters(blurQuarters);
    graphics::Frame made = graphics::Frame::allocate(width + 2 * padding, height + 2 * padding);
    if (!made)
        return made;
    graphics::fillRoundedRect(made, {double(padding), double(padding), double(width), double(height)}, radius,
                              graphics::Color{0, 0, 0, 1});
    if (blurQuarters > 0)
        graphics::gaussianBlur(made, sigmaOf(blurQuarters), graphics::EdgeMode::kTransparent);
    return made;
}

// A width x height mask from a square one of 2 * span pixels a side: its span-wide corners are
// kept and its middle row and column repeat in between.
graphics::Frame stretchedMask(const graphics::Frame& square, int span, int width, int height) {
    graphics::Frame made = graphics::Frame::allocate(width, height);
    if (!made)
        return made;
    const size_t cornerBytes = sizeof(uint32_t) * static_cast<size_t>(span);
    for (int y = 0; y < height; ++y) {
        const int from = y < span ? y : y >= height - span ? y - (height - 2 * span) : span - 1;
        const uint32_t* source = square.row(from);
        uint32_t* row = made.row(y);
        std::memcpy(row, source, cornerBytes);
        std::fill(row + span, row + width - span, source[span - 1]);
        std::memcpy(row + width - span, source + span, cornerBytes);
    }
    return made;
}

int blurQuartersOf(double blur) {
    if (!std::isfinite(blur) || !(blur > 0))
        return 0;
    return static_cast<int>(std::lround(std::min(blur * 4, double(kLargestBlurQuarters))));
}

}  // namespace

int PanelShadowCache::padding(double blur) {
    return paddingOfQuarters(blurQuartersOf(blur));
}

graphics::Frame PanelShadowCache::mask(int width, int height, double cornerRadius, double blur) {
    if (width <= 0 || height <= 0 || !std::isfinite(cornerRadius))
        return {};
    const double radius = std::clamp(cornerRadius, 0.0, std::min(width, height) / 2.0);
    return mask({width, height, static_cast<int>(std::lround(radius * 4)), blurQuartersOf(blur)});
}

graphics::Frame PanelShadowCache::mask(const Key& key) {
    if (std::optional<graphics::Frame> kept = masks_.find(key))
        return *kept;
    const auto [width, height, radiusQuarters, blurQuarters] = key;
    const double radius = radiusQuarters / 4.0;
    const int padding = paddingOfQuarters(blurQuarters);
    // The square's rectangle reaches past each arc as far as the blur bends it; a larger rectangle is
    // stretched from it.
    const int span = padding + static_cast<int>(std::ceil(radius)) + padding + kBendMargin;
    const int side = 2 * (span - padding);
    graphics::Frame made;
    if (width >= side && height >= side && (width > side || height > side)) {
        const std::tuple<int, int> squareKey{radiusQuarters, blurQuarters};
        graphics::Frame square = squares_.find(squareKey).value_or(graphics::Frame{});
        if (!square) {
            square = blurredMask(side, side, radius, blurQuarters);
            if (square)
                squares_.store(squareKey, square);
        }
        if (square)
            made = stretchedMask(square, span, width + 2 * padding, height + 2 * padding);
    } else {
        made = blurredMask(width, height, radius, blurQuarters);
    }
    if (!made)
        return made;
    ++made_;
    masks_.store(key, made);
    return made;
}

void PanelShadowCache::addLayers(std::vector<composition::ClippedLayer>& layers, int frameWidth, int frameHeight,
                                 const graphics::RectF& rect, double cornerRadius, double opacity, bool coveredAfter,
                                 const ShadowStyle& style) {
    const int width = static_cast<int>(std::lround(rect.width)), height = static_cast<int>(std::lround(rect.height));
    const double strength = opacity * style.opacity;
    if (width <= 0 || height <= 0 || !(strength > 0) || !std::isfinite(cornerRadius) || !std::isfinite(style.drop))
        return;
    const graphics::Frame shadow = mask(width, height, cornerRadius, style.blur);
    if (!shadow)
        return;
    const int pad = padding(style.blur);
    // The drop is downwards on the canvas: (0, -drop) with y up.
    const graphics::PointF drop = offsetFromBottomUp({0, -style.drop});
    const double x = std::round(rect.x) - pad + drop.x, y = std::round(rect.y) - pad + drop.y;
    const media::AffineTransform place{1, 0, 0, 1, x, y};
    const float alpha = static_cast<float>(std::min(strength, 1.0));
    const double left = x, top = y, right = x + shadow.width(), bottom = y + shadow.height();
    // Inside the rectangle less its corners (and a pixel for the antialiased rim) nothing shows.
    const double inset = std::max(cornerRadius, 0.0) + 1;
    const double coreLeft = rect.x + inset, coreTop = rect.y + inset;
    const double coreRight = rect.x + rect.width - inset, coreBottom = rect.y + rect.height - inset;
    // The mask sits on whole pixels, so a clip of its own bounds draws every pixel of it.
    if (!coveredAfter || coreRight <= coreLeft || coreBottom <= coreTop) {
        layers.emplace_back(shadow, place, alpha, composition::LayerClip{left, top, right - left, bottom - top, 0},
                            frameWidth, frameHeight);
        return;
    }
    // The frame around the core, as four bands.
    const composition::LayerClip bands[] = {
        {left, top, right - left, coreTop - top, 0},
        {left, coreBottom, right - left, bottom - coreBottom, 0},
        {left, coreTop, coreLeft - left, coreBottom - coreTop, 0},
        {coreRight, coreTop, right - coreRight, coreBottom - coreTop, 0},
    };
    for (const composition::LayerClip& band : bands)
        layers.emplace_back(shadow, place, alpha, band, frameWidth, frameHeight);
}

int PanelShadowCache::maskCount() const {
    return made_.load();
}

}  // namespace glimra::render
