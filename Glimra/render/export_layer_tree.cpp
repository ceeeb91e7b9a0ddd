/*
 * Builds the stacks of layers that frame an exported video and attaches one to a composition.
 * attachAnimationTool picks the builder from the style and from whether a still exists. Both
 * builders fill the sublayers of a root layer, where a later entry lies over an earlier one. They
 * take the video's rectangle from insetVideoFrame and use that rectangle and one corner radius for
 * the video and for its shadow body, so the two coincide. No state is shared between calls.
 */
#include "Glimra/render/export_layer_tree.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "Glimra/render/compositor_colors.h"
#include "Glimra/render/export_background_layers.h"
#include "Glimra/render/layer_tree_renderer.h"
#include "Glimra/render/shadow_style.h"
#include "platform/graphics/image_ops.h"

namespace glimra::render {
namespace {

using Style = model::VideoBackground::BackgroundStyle;

// Keeps a NaN or infinite inset percentage from spreading into every coordinate of the frame; it
// counts as no inset.
double finiteOrZero(double v) {
    return std::isfinite(v) ? v : 0.0;
}

graphics::RectF insetVideoFrame(const model::VideoBackground& background, double width, double height,
                                bool keepFrameShape) {
    // With 1920 x 1080 and insetPercent 0.1, m is 108 and the inset is (108, 108, 1704, 864).
    const double m = std::min(width, height) * finiteOrZero(background.insetPercent);
    const graphics::RectF inset{m, m, width - 2 * m, height - 2 * m};
    // From insetPercent 0.5 up the shorter side is zero or negative, and such an inset is returned
    // as computed. The negated comparisons also send NaN sizes this way, before the divisions.
    if (!keepFrameShape || !(inset.width > 0 && inset.height > 0) || !(width > 0 && height > 0))
        return inset;
    // The smaller ratio makes both sides fit. In the example above it is min(0.8875, 0.8) = 0.8,
    // so the frame is 1536 x 864, centred at x = 108 + 84 = 192 and y = 108.
    const double s = std::min(inset.width / width, inset.height / height);
    const double w = s * width, h = s * height;
    return {inset.x + (inset.width - w) / 2, inset.y + (inset.height - h) / 2, w, h};
}

Layer makeVideoLayer(const graphics::RectF& frame, double cornerRadius) {
    Layer video = Layer::make("video", frame, VideoContent{});
    // A radius that is zero, negative or NaN leaves the corner radius and the masking at the
    // layer's defaults.
    if (cornerRadius > 0) {
        video.cornerRadius = cornerRadius;
        video.masksToBounds = true;
    }
    return video;
}

// The background's corner radius on a canvas (a length of a 1080p canvas).
double cornerRadiusOn(const model::VideoBackground& background, double width, double height) {
    return background.cornerRadius * canvasLengthScale({width, height});
}

// A black body under the video whose shadow shows around it, as the compositor casts it
// (backgroundShadowStyle); none when the shadow is off.
std::optional<Layer> makeDropShadowLayer(const model::VideoBackground& background, const graphics::RectF& videoFrame,
                                         double width, double height) {
    const std::optional<ShadowStyle> style = backgroundShadowStyle(background, {width, height});
    if (!style)
        return std::nullopt;
    const double radius = cornerRadiusOn(background, width, height);
    Layer shadow = Layer::make("dropShadow", videoFrame);
    shadow.backgroundColor = graphics::Color{0, 0, 0, 1};
    shadow.cornerRadius = radius;
    LayerShadow cast;
    cast.color = {0, 0, 0, 1};
    cast.offset = {0, style->drop};
    cast.radius = style->blur;
    cast.opacity = static_cast<float>(style->opacity);
    // The path is in the layer's own coordinates, hence the origin 0, 0 with the frame's size.
    cast.path = LayerShadow::Path{{0, 0, videoFrame.width, videoFrame.height}, radius};
    shadow.shadow = cast;
    return shadow;
}

Layer fullFrame(std::string name, double width, double height, graphics::Color color) {
    Layer layer = Layer::make(std::move(name), {0, 0, width, height});
    layer.backgroundColor = color;
    return layer;
}

}  // namespace

LayerTree makeExportLayerTree(const model::VideoBackground& background, double width, double height,
                              bool keepFrameShape) {
    LayerTree tree{Layer::make("root", {0, 0, width, height})};
    std::vector<Layer>& layers = tree.root.sublayers;
    layers.push_back(makeBackgroundLayer(background, width, height));
    if (std::optional<Layer> particles = makeParticleEmitterLayer(background, width, height))
        layers.push_back(std::move(*particles));
    // Returns before any inset or shadow is worked out; the background and the particles are
    // already in the tree, beneath the full-size video.
    if (background.style == Style::none) {
        layers.push_back(makeVideoLayer({0, 0, width, height}, 0));
        return tree;
    }
    const graphics::RectF videoFrame = insetVideoFrame(background, width, height, keepFrameShape);
    layers.push_back(makeVideoLayer(videoFrame, cornerRadiusOn(background, width, height)));
    // Index 1 is just above the background, which was pushed first, so the shadow ends up under
    // the particles as well as under the video. Another layer pushed ahead of the background would
    // shift this position.
    if (std::optional<Layer> shadow = makeDropShadowLayer(background, videoFrame, width, height))
        layers.insert(layers.begin() + 1, std::move(*shadow));
    return tree;
}

LayerTree makeOverlayLayer(const model::VideoBackground& background, const graphics::Frame& still, double width,
                           double height, uint32_t noiseSeed, bool keepFrameShape) {
    LayerTree tree{Layer::make("root", {0, 0, width, height})};
    std::vector<Layer>& layers = tree.root.sublayers;
    Layer stillLayer = Layer::make("still", {0, 0, width, height});
    stillLayer.contents = still;
    stillLayer.contentsGravity = ContentsGravity::resizeAspectFill;
    layers.push_back(std::move(stillLayer));
    layers.push_back(fullFrame("dim", width, height, {0, 0, 0, 0.3f}));
    const graphics::RectF videoFrame = insetVideoFrame(background, width, height, keepFrameShape);
    // Pushed before the saturation, tint and noise, so these lie over the shadow too and not only
    // over the still.
    if (std::optional<Layer> shadow = makeDropShadowLayer(background, videoFrame, width, height))
        layers.push_back(std::move(*shadow));
    if (background.frostedSaturationBoost > 1.0) {
        // A boost of 1.5 gives alpha 0.15; the cap takes effect from a boost of about 4.33.
        const double alpha = std::min((background.frostedSaturationBoost - 1) * 0.3, 1.0);
        Layer saturation = fullFrame("saturation", width, height, {1, 1, 1, static_cast<float>(alpha)});
        saturation.blend = LayerBlend::overlay;
        layers.push_back(std::move(saturation));
    }
    if (background.frostedTintOpacity > 0) {
        graphics::Color tint = colorFromHex(background.frostedTintColor);
        // The opacity setting replaces whatever alpha the parsed colour carries.
        tint.a = static_cast<float>(std::min(background.frostedTintOpacity, 1.0));
        layers.push_back(fullFrame("tint", width, height, tint));
    }
    if (background.frostedNoiseAmount > 0) {
        // A null picture, as for a canvas with a side below 1, leaves the noise layer out.
        if (graphics::Frame noise = makeNoiseImage(width, height, noiseSeed)) {
            Layer grain = Layer::make("noise", {0, 0, width, height});
            grain.contents = std::move(noise);
            grain.contentsFilter = ContentsFilter::nearest;
            grain.opacity = static_cast<double>(static_cast<float>(background.frostedNoiseAmount * 3.0));
            layers.push_back(std::move(grain));
        }
    }
    if (std::optional<Layer> particles = makeParticleEmitterLayer(background, width, height))
        layers.push_back(std::move(*particles));
    layers.push_back(makeVideoLayer(videoFrame, cornerRadiusOn(background, width, height)));
    return tree;
}

graphics::Frame makeNoiseImage(double width, double height, uint32_t seed) {
    // Must come before the casts: std::min lets a NaN width through, and converting NaN to int is
    // undefined.
    if (!std::isfinite(width) || !std::isfinite(height))
        return {};
    const int w = static_cast<int>(std::min(width, 512.0)), h = static_cast<int>(std::min(height, 512.0));
    graphics::Frame noise = graphics::Frame::allocate(w, h);
    for (int y = 0; y < noise.height(); ++y) {
        uint32_t* row = noise.row(y);
        for (int x = 0; x < w; ++x) {
            // The cap keeps a noise value of 1.0, which would give 256, from spilling into the
            // next channel; 0.5 gives 128.
            const auto v = static_cast<uint32_t>(std::min(graphics::hashNoise(x, y, seed) * 256.0f, 255.0f));
            // The same byte in all three colours makes the grain grey: v = 128 is stored as
            // 0x1E808080.
            row[x] = (30u << 24) | (v << 16) | (v << 8) | v;
        }
    }
    return noise;
}

void attachAnimationTool(composition::VideoComposition& composition, const model::VideoBackground& background,
                         const graphics::Frame& still, int width, int height) {
    if (background.style == Style::none)
        return;
    // Frosted glass without a still falls back to the standard tree. Both calls leave
    // keepFrameShape false, so the video takes the whole inset.
    LayerTree tree = background.style == Style::frostedGlass && still
                         ? makeOverlayLayer(background, still, width, height)
                         : makeExportLayerTree(background, width, height);
    attachLayerTree(composition, std::move(tree), width, height);
}

}  // namespace glimra::render
