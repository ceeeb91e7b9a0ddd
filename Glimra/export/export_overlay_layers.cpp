/*
 * Builds the layers drawn around the exported video and hands them to the video composition. The
 * work passes through ExportState: prepareOverlayBackground first settles the background and its
 * optional still, then attachOverlayLayers has makeOverlayTree read them and build the tree. Run
 * in the other order, the tree would miss the background. Texts and the cursor highlight share one
 * overlay layer, which is added to the root last so that it lies over the video.
 */
#include "Glimra/export/export_overlay_layers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "Glimra/model/color.h"
#include "Glimra/render/cursor_highlight_layers.h"
#include "Glimra/render/export_layer_tree.h"
#include "Glimra/render/layer_tree_renderer.h"
#include "platform/foundation/log.h"
#include "platform/graphics/drawing.h"

namespace glimra::exporter {

namespace {

using Style = model::VideoBackground::BackgroundStyle;

// Where the frosted-glass still is taken from the composition, seconds.
constexpr double kFrostedStillTime = 0.5;
// A text overlay switches on and off at once: a frame at its start time shows it, a frame at its
// end does not.
constexpr double kSwitchSeconds = 0;
// How far the text box reaches past the measured text, pixels.
constexpr double kTextBoxExtraWidth = 20;
constexpr double kTextBoxExtraHeight = 10;
// The text shadow's offset, pixels right and down.
constexpr graphics::PointF kTextShadowOffset{2, 2};

graphics::Color renderColor(const std::string& text) {
    const model::Color color = model::renderColorFromHex(text);
    return {static_cast<float>(color.red), static_cast<float>(color.green), static_cast<float>(color.blue),
            static_cast<float>(color.alpha)};
}

bool allFinite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// From `from` to `to` at `begin`, held afterwards.
render::Animation<double> opacitySwitch(std::string key, double from, double to, double begin) {
    render::Animation<double> animation;
    animation.key = std::move(key);
    animation.values = {from, to};
    animation.beginTime = begin;
    animation.duration = kSwitchSeconds;
    // The switch has no duration, so its end value must be held. Otherwise the layer would drop
    // back to its own opacity, which is 0 for a text overlay, and the text would not stay visible.
    animation.fill = render::FillMode::forwards;
    return animation;
}

// Keeps both sides at 2 or more, even for a render size of zero or one that is not a number. The
// still, the layers and the attached tree all take their size from here, so they agree.
model::Size overlaySize(const ExportState& state) {
    return {std::max(2.0, state.renderSize.width), std::max(2.0, state.renderSize.height)};
}

// The layer of all text overlays, in their order, and the cursor highlight above them.
render::Layer makeOverlayLayer(const ExportState& state, model::Size size) {
    const model::TimelineProject& project = state.project;
    render::Layer overlay = render::Layer::make("overlay", {0, 0, size.width, size.height});
    for (const model::TextOverlay& text : project.textOverlays) {
        // An overlay that cannot be laid out is skipped and the others keep their order.
        if (std::optional<render::Layer> layer = makeTextOverlayLayer(text, size.width, size.height))
            overlay.sublayers.push_back(std::move(*layer));
    }
    // The composition is used only for its duration here, so it must be set whenever this flag is.
    if (state.flags.needsCursorHighlight) {
        std::optional<render::Layer> highlight =
            render::addCursorHighlightLayers(project.cursorEvents, project.cursorHighlight, size.width, size.height,
                                             state.composition->duration().seconds());
        if (highlight)
            overlay.sublayers.push_back(std::move(*highlight));
    }
    return overlay;
}

// The video layer alone over the full frame, with nothing behind it.
render::LayerTree plainTree(model::Size size) {
    render::LayerTree tree;
    tree.root = render::Layer::make("parent", {0, 0, size.width, size.height});
    tree.root.sublayers.push_back(
        render::Layer::make("video", {0, 0, size.width, size.height}, render::VideoContent{}));
    return tree;
}

}  // namespace

void prepareOverlayBackground(ExportState& state, const BlurredFrameMaker& makeBlurredFrame) {
    // Cleared first, so that an early return leaves no background from a previous call.
    state.overlayBackground.reset();
    if (state.usesCustomCompositor || state.project.background.style == Style::none)
        return;
    // A copy, so the changes for split layouts do not reach the project.
    model::VideoBackground background = state.project.background;
    if (state.flags.isSplitLayout) {
        background.insetPercent = 0;
        background.cornerRadius = 0;
    }
    // Without a maker the still is skipped and the background is kept all the same. The sides
    // passed to the maker are cut to whole pixels, so 1919.5 becomes 1919.
    if (background.style == Style::frostedGlass && makeBlurredFrame) {
        const model::Size size = overlaySize(state);
        Result<graphics::Frame> still =
            makeBlurredFrame(state.composition, MediaTime::fromSeconds(kFrostedStillTime), background.frostedBlurRadius,
                             static_cast<int>(size.width), static_cast<int>(size.height));
        // A still that cannot be made leaves the plain frosted look.
        if (still)
            state.frostedBackgroundImage = std::move(still.value());
    }
    logPlainLine("✅ Prepared background for combined export overlays");
    state.overlayBackground = background;
}

std::optional<render::Layer> makeTextOverlayLayer(const model::TextOverlay& overlay, double width, double height) {
    const model::TextStyle& style = overlay.style;
    // One bad number would spread into the box or the switch times, so the overlay is refused
    // before anything is built.
    if (!allFinite({overlay.startTime, overlay.duration, overlay.position.x, overlay.position.y, style.fontSize}) ||
        !(style.fontSize > 0))
        return std::nullopt;

    render::Layer container = render::Layer::make("text overlay", {0, 0, width, height});
    // Hidden is the resting state, and the two switches change it. With a start of 2 s and a
    // duration of 3 s the opacity is 0 before 2 s, 1 from 2 s and 0 again from 5 s. From then on
    // both switches are held, with "hide" added after "show"; keep that order.
    container.opacity.value = 0;
    container.opacity.animations.push_back(opacitySwitch("show", 0, 1, overlay.startTime));
    container.opacity.animations.push_back(opacitySwitch("hide", 1, 0, overlay.startTime + overlay.duration));

    render::TextContent content;
    content.text = overlay.text;
    content.fontFamily = style.fontName;
    content.fontSize = style.fontSize;
    content.color = renderColor(style.textColor);
    content.alignment = graphics::TextAlignment::kCenter;
    content.wrapped = true;
    // Measured with the family and size that are drawn, since the box is derived from the result.
    // This has to happen before `content` is moved into the layer.
    graphics::TextStyle measured;
    measured.fontFamily = content.fontFamily;
    measured.sizePx = content.fontSize;
    const graphics::TextSize textSize = graphics::measureText(content.text, measured);

    // In a 1920 by 1080 frame, a text of 200 by 40 at position (0.5, 0.5) gets its corner at (860,
    // 520) and a box of 220 by 50. The corner comes from the measured size alone, so the extra 20
    // and 10 pixels are added on the right and at the bottom.
    const graphics::RectF box{width * overlay.position.x - 0.5 * textSize.width,
                              height * overlay.position.y - 0.5 * textSize.height, textSize.width + kTextBoxExtraWidth,
                              textSize.height + kTextBoxExtraHeight};
    render::Layer text = render::Layer::make("text", box, std::move(content));
    // A shadow radius that is not finite costs the overlay its shadow, not its text.
    if (style.shadow && std::isfinite(style.shadowRadius)) {
        render::LayerShadow shadow;
        shadow.color = renderColor(style.shadowColor);
        shadow.radius = style.shadowRadius;
        shadow.opacity = 1.0;
        shadow.offset = kTextShadowOffset;
        text.shadow = shadow;
    }
    container.sublayers.push_back(std::move(text));
    return container;
}

std::optional<render::LayerTree> makeOverlayTree(const ExportState& state) {
    // A prepared background does not call for a tree by itself; backgroundNeedsLayerTree must be
    // set too. Once overlays call for a tree, though, a prepared background is drawn in it
    // whatever that flag says.
    const bool backgroundLeft = state.overlayBackground && state.backgroundNeedsLayerTree;
    if (!state.flags.needsOverlayAnimationTool && !backgroundLeft)
        return std::nullopt;
    const model::Size size = overlaySize(state);
    render::Layer overlay = makeOverlayLayer(state, size);

    if (!state.overlayBackground || state.overlayBackground->style == Style::none) {
        render::LayerTree tree = plainTree(size);
        tree.root.sublayers.push_back(std::move(overlay));
        return tree;
    }
    const model::VideoBackground& background = *state.overlayBackground;
    // Layer instructions that lay out more than the primary track make a whole frame, which is
    // fitted into the inset, not cropped.
    const bool composedFrame = state.backgroundNeedsLayerTree;
    // A frosted background takes the first branch only when its still was made; without one it is
    // built like the other styles. The render:: prefix matters, because this file has its own
    // makeOverlayLayer that builds the texts and the highlight.
    render::LayerTree tree = background.style == Style::frostedGlass && state.frostedBackgroundImage
                                 ? render::makeOverlayLayer(background, state.frostedBackgroundImage, size.width,
                                                            size.height, render::kNoiseSeed, composedFrame)
                                 : render::makeExportLayerTree(background, size.width, size.height, composedFrame);
    // With only a background to draw, the empty overlay layer is left out.
    if (!overlay.sublayers.empty())
        tree.root.sublayers.push_back(std::move(overlay));
    return tree;
}

void attachOverlayLayers(ExportState& state) {
    // Built before anything is changed, so without a tree state.videoComposition stays as it was.
    std::optional<render::LayerTree> tree = makeOverlayTree(state);
    if (!tree)
        return;
    const bool withBackground = state.overlayBackground && state.overlayBackground->style != Style::none;
    // The same size the tree was built with, so its layers match the area it is attached to.
    const model::Size size = overlaySize(state);
    render::attachLayerTree(state.videoComposition, std::move(*tree), static_cast<int>(size.width),
                            static_cast<int>(size.height));
    if (withBackground)
        logPlainLine("✅ Applied combined background + overlays to export composition");
}

}  // namespace glimra::exporter
