#include "Glimra/render/multi_track_renderer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Glimra/render/compositor_error.h"
#include "Glimra/render/frame_effects.h"
#include "Glimra/render/recipe_renderer.h"
#include "platform/composition/layer_drawing.h"
#include "platform/graphics/parallel.h"

namespace glimra::render {
namespace {

using TrackLayer = GlimraMultiTrackInstruction::TrackLayer;
using media::AffineTransform;

constexpr int kRowsPerBand = 16;

bool finiteRect(const model::Rect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

TrackLayer cleaned(TrackLayer layer, double width, double height) {
    if (!finiteRect(layer.targetRect)) {
        layer.targetRect = {};
        layer.cornerRadius = 0;
        layer.opacity = 0;
        return layer;
    }
    const model::Rect r = standardized(layer.targetRect);
    const double x0 = std::max(r.minX(), 0.0), y0 = std::max(r.minY(), 0.0);
    const double x1 = std::min(r.maxX(), width), y1 = std::min(r.maxY(), height);
    layer.targetRect = (x1 - x0 > 0.5 && y1 - y0 > 0.5) ? model::Rect{{x0, y0}, {x1 - x0, y1 - y0}} : model::Rect{};
    if (isEmptyRect(layer.targetRect)) {
        layer.cornerRadius = 0;
    } else {
        const double limit = std::min(layer.targetRect.size.width, layer.targetRect.size.height) / 2;
        layer.cornerRadius = std::isnan(layer.cornerRadius) ? 0.0 : std::clamp(layer.cornerRadius, 0.0, limit);
    }
    layer.opacity = std::isfinite(layer.opacity) ? std::clamp(layer.opacity, 0.0, 1.0) : 0.0;
    return layer;
}

double area(const TrackLayer& layer) {
    return layer.targetRect.size.width * layer.targetRect.size.height;
}

bool drawnBefore(const TrackLayer& a, const TrackLayer& b) {
    const double difference = area(a) - area(b);
    if (std::abs(difference) > 0.5)
        return difference > 0;
    return a.trackID < b.trackID;
}

bool isFilterSegment(const model::EffectSegment& segment) {
    return segment.effectType == model::EffectType::filter;
}

bool liveAt(const model::EffectSegment& segment, double t) {
    return segment.startTime <= t && t < segment.endTime;
}

// The layer's picture before placement: the source frame with its track transform, moved so its
// extent starts at the origin. Only a layer that takes filters is drawn out into a frame of its
// own; otherwise the transform stays a transform and the source is drawn once, at placement.
struct LayerPicture {
    graphics::Frame frame;
    AffineTransform toExtent;  // frame pixels to picture pixels
    double width = 0;
    double height = 0;
};

LayerPicture pictureOf(const graphics::Frame& source, const AffineTransform& trackTransform) {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    trackTransform.bounds({source.width(), source.height()}, minX, minY, maxX, maxY);
    const AffineTransform moved = trackTransform.then({1, 0, 0, 1, -minX, -minY});
    return {source, moved, maxX - minX, maxY - minY};
}

// At least a pixel each way, and small enough to be drawn out into a frame of its own (a transform
// that is not finite or blows the picture up beyond any canvas is left out).
bool drawableSize(const LayerPicture& picture) {
    constexpr double kLargest = 16384;
    return picture.width >= 1 && picture.height >= 1 && picture.width <= kLargest && picture.height <= kLargest;
}

// Applies the instruction's film look and the film-look segments live at t to the part of the
// picture the layer shows: a picture cut to fill its rectangle is cut first, so that the look (its
// vignette, say) frames what is seen, as it does where the look covers a whole frame.
LayerPicture filtered(const LayerPicture& picture, const TrackLayer& layer,
                      const GlimraMultiTrackInstruction& instruction, double t) {
    const model::Rect& r = layer.targetRect;
    const double s = std::max(r.size.width / picture.width, r.size.height / picture.height);
    const double shownWidth = layer.useAspectFit ? picture.width : std::min(picture.width, r.size.width / s);
    const double shownHeight = layer.useAspectFit ? picture.height : std::min(picture.height, r.size.height / s);
    const int width = std::max(1, static_cast<int>(std::lround(shownWidth)));
    const int height = std::max(1, static_cast<int>(std::lround(shownHeight)));
    graphics::Frame frame = graphics::Frame::allocate(width, height);
    if (!frame)
        return {};
    const double left = (picture.width - width) / 2, top = (picture.height - height) / 2;
    composition::drawLayer(frame, picture.frame, picture.toExtent.then({1, 0, 0, 1, -left, -top}), 1.0f,
                           composition::LayerClip{0, 0, double(width), double(height), 0});
    ImageRecipe recipe = ImageRecipe::forFrame(frame);
    if (instruction.cinematicFilter)
        recipe = instruction.cinematicFilter->applyCinematicFilter(std::move(recipe), instruction.renderQuality,
                                                                   static_cast<float>(instruction.filterIntensity));
    for (const model::EffectSegment& segment : instruction.activeEffects) {
        if (!isFilterSegment(segment) || !liveAt(segment, t) || !segment.filterId)
            continue;
        if (const std::optional<CinematicFilter> preset = cinematicFilterById(*segment.filterId))
            recipe =
                preset->applyCinematicFilter(std::move(recipe), instruction.renderQuality, segment.filterIntensity);
    }
    renderRecipe(recipe, frame);
    return {frame, AffineTransform{}, double(frame.width()), double(frame.height())};
}

// The rounded rectangle filled with black at the opacity, through the same clip as the picture.
composition::ClippedLayer blackFill(const graphics::RectF& rect, double radius, double opacity, int width, int height) {
    static const graphics::Frame black = [] {
        graphics::Frame pixel = graphics::Frame::allocate(1, 1);
        pixel.fill(0xFF000000u);
        return pixel;
    }();
    return composition::ClippedLayer(
        black, AffineTransform{rect.width, 0, 0, rect.height, rect.x, rect.y}, static_cast<float>(opacity),
        composition::LayerClip{rect.x, rect.y, rect.width, rect.height, radius}, width, height);
}

// Adds what drawing the layer takes, in order: its shadow and the black under it when the layout
// has shadows, then its picture placed in its rectangle.
void addLayer(std::vector<composition::ClippedLayer>& drawing, const graphics::Frame& output, const TrackLayer& layer,
              const LayerPicture& picture, const std::optional<ShadowStyle>& shadow, PanelShadowCache& shadows) {
    const model::Rect& r = layer.targetRect;
    const double sx = r.size.width / picture.width, sy = r.size.height / picture.height;
    const double s = layer.useAspectFit ? std::min(sx, sy) : std::max(sx, sy);
    const double w = s * picture.width, h = s * picture.height;
    const double x = r.origin.x + (r.size.width - w) / 2, y = r.origin.y + (r.size.height - h) / 2;
    const graphics::RectF rect{r.origin.x, r.origin.y, r.size.width, r.size.height};
    const int width = output.width(), height = output.height();
    if (shadow) {
        const bool opaque = layer.opacity >= 1;
        shadows.addLayers(drawing, width, height, rect, layer.cornerRadius, layer.opacity, opaque, *shadow);
        drawing.push_back(blackFill(rect, layer.cornerRadius, layer.opacity, width, height));
    }
    const AffineTransform place = picture.toExtent.then({s, 0, 0, s, x, y});
    drawing.emplace_back(picture.frame, place, static_cast<float>(layer.opacity),
                         composition::LayerClip{rect.x, rect.y, rect.width, rect.height, layer.cornerRadius}, width,
                         height);
}

}  // namespace

std::vector<TrackLayer> cleanedLayers(const std::vector<TrackLayer>& layers, int width, int height) {
    std::vector<TrackLayer> sorted;
    sorted.reserve(layers.size());
    // Insertion keeps equal layers in list order.
    for (const TrackLayer& layer : layers) {
        const TrackLayer next = cleaned(layer, width, height);
        auto at = sorted.end();
        while (at != sorted.begin() && drawnBefore(next, *(at - 1)))
            --at;
        sorted.insert(at, next);
    }
    return sorted;
}

std::optional<composition::TrackId> fallbackFilterTarget(const GlimraMultiTrackInstruction& instruction,
                                                         const std::vector<TrackLayer>& sorted) {
    const bool wantsFilter =
        instruction.cinematicFilter ||
        std::any_of(instruction.activeEffects.begin(), instruction.activeEffects.end(), isFilterSegment);
    if (!wantsFilter)
        return std::nullopt;
    std::optional<composition::TrackId> first;
    for (const TrackLayer& layer : sorted) {
        if (isEmptyRect(layer.targetRect))
            continue;
        if (layer.isFilterTarget)
            return std::nullopt;
        if (!first)
            first = layer.trackID;
    }
    return first;
}

Result<graphics::Frame> renderMultiTrackFrame(
    const GlimraMultiTrackInstruction& instruction, const MediaTime& time,
    const std::map<composition::TrackId, graphics::Frame>& sources, graphics::Frame output, FrameCaches& caches,
    const std::map<composition::TrackId, media::AffineTransform>& placements) {
    if (!output)
        return compositorError(CompositorErrorCode::outputBufferFailed);
    const std::optional<BackgroundRows> background =
        caches.backgrounds.prepare(output, instruction.background, time, instruction.frostedBackgroundImage);
    if (!background)
        return compositorError(CompositorErrorCode::drawingContextFailed);

    const double t = time.seconds();
    const GlimraMultiTrackInstruction::EffectiveLayers inForce = instruction.effectiveLayers(time);
    const std::vector<TrackLayer> sorted = cleanedLayers(inForce.layers, output.width(), output.height());
    const std::optional<composition::TrackId> fallback = fallbackFilterTarget(instruction, sorted);
    const bool anyFilter = instruction.cinematicFilter || !instruction.activeEffects.empty();

    std::vector<composition::ClippedLayer> drawing;
    for (const TrackLayer& layer : sorted) {
        if (layer.opacity <= 0.01)
            continue;
        const auto source = sources.find(layer.trackID);
        if (source == sources.end() || !source->second || isEmptyRect(layer.targetRect))
            continue;
        const bool target = layer.isFilterTarget || layer.trackID == fallback;
        const auto placement = placements.find(layer.trackID);
        // A clip shown otherwise than its track (another size, pixel shape or turn) is fitted whole
        // into the track's rectangle, which has the track's shape: the same as fitting it into the
        // track's picture and that into the rectangle. Filling would cut the clip to the rectangle.
        TrackLayer placed = layer;
        if (placement != placements.end())
            placed.useAspectFit = true;
        LayerPicture picture =
            pictureOf(source->second, placement == placements.end() ? layer.trackTransform
                                                                    : placement->second.then(layer.trackTransform));
        if (!drawableSize(picture))
            continue;
        if (target && anyFilter)
            picture = filtered(picture, placed, instruction, t);
        if (!picture.frame || !drawableSize(picture))
            continue;
        addLayer(drawing, output, placed, picture,
                 inForce.panelShadow ? std::optional<ShadowStyle>(inForce.shadowStyle) : std::nullopt, caches.shadows);
    }
    // One pass over the frame in bands of rows: each band gets its background and then every layer
    // in order while its rows are in cache, and the workers are handed the frame once.
    graphics::parallelFor(output.height(), kRowsPerBand, [&](int begin, int end) {
        background->fill(output, begin, end);
        for (const composition::ClippedLayer& layer : drawing)
            layer.drawRows(output, begin, end);
    });

    for (const model::EffectSegment& segment : instruction.activeEffects) {
        if (!isFilterSegment(segment) && liveAt(segment, t))
            output = applyFrameEffect(segment, std::move(output), t, instruction.renderQuality);
    }
    return output;
}

}  // namespace glimra::render
