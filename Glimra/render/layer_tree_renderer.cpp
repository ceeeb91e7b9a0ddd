#include "Glimra/render/layer_tree_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include <cairo.h>

#include "Glimra/render/layer_painter.h"
#include "platform/composition/layer_drawing.h"
#include "platform/graphics/cairo_frame.h"
#include "platform/graphics/image_ops.h"

namespace glimra::render {
namespace {

using graphics::Frame;
using graphics::RectF;

// A still part of a layer, rasterised once: its picture and where its top-left corner lies in the
// layer's own coordinates.
struct Raster {
    Frame picture;
    double x = 0;
    double y = 0;
};

// One layer as the renderer draws it: first its raster, then (unless the raster holds the whole
// layer) its animated content and the nodes of the sublayers the raster leaves out.
struct Node {
    const Layer* layer = nullptr;
    Raster raster;
    bool whole = false;
    std::vector<Frame> particlePictures;
    std::vector<Node> children;
};

struct Clip {
    bool active = false;
    composition::LayerClip rect;
};

bool ownContentAnimates(const Layer& layer) {
    if (layer.as<EmitterContent>() || layer.as<VideoContent>())
        return true;
    const GradientContent* gradient = layer.as<GradientContent>();
    return gradient &&
           (gradient->colors.isAnimated() || gradient->startPoint.isAnimated() || gradient->endPoint.isAnimated());
}

// The raster cut to the pixels that are not fully transparent; nothing when none is.
Raster trimmed(Raster raster) {
    const Frame& picture = raster.picture;
    int left = picture.width(), right = -1, top = picture.height(), bottom = -1;
    for (int y = 0; y < picture.height(); ++y) {
        const uint32_t* row = picture.row(y);
        for (int x = 0; x < picture.width(); ++x) {
            if (row[x] >> 24) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return {};
    if (left == 0 && top == 0 && right == picture.width() - 1 && bottom == picture.height() - 1)
        return raster;
    return {graphics::crop(picture, left, top, right - left + 1, bottom - top + 1), raster.x + left, raster.y + top};
}

// `rest` is where the layer's coordinates land in the output when nothing animates: the raster's
// corner is chosen so that it lands on a whole output pixel there, and the raster is then laid
// down pixel for pixel, without resampling.
Raster rasterise(const Layer& layer, size_t sublayerCount, const PaintContext& context, const LayerPlacement& rest) {
    const RectF ink = inkBounds(layer, sublayerCount);
    if (!(ink.width > 0 && ink.height > 0) || !std::isfinite(ink.x) || !std::isfinite(ink.y))
        return {};
    const bool unscaled = rest.scale == 1 && std::isfinite(rest.tx) && std::isfinite(rest.ty);
    const double fx = unscaled ? rest.tx - std::floor(rest.tx) : 0, fy = unscaled ? rest.ty - std::floor(rest.ty) : 0;
    const double x0 = std::floor(ink.x + fx) - fx, y0 = std::floor(ink.y + fy) - fy;
    const double w = std::min(std::ceil(ink.x + ink.width) - x0, context.maxRasterWidth);
    const double h = std::min(std::ceil(ink.y + ink.height) - y0, context.maxRasterHeight);
    Frame picture = Frame::allocate(static_cast<int>(w), static_cast<int>(h));
    if (!picture)
        return {};
    graphics::CairoSurfacePtr surface = graphics::makeCairoSurface(picture);
    if (!surface)
        return {};
    cairo_t* cr = cairo_create(surface.get());
    cairo_translate(cr, -x0, -y0);
    paintLayerBody(cr, layer, sublayerCount, context);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return trimmed({std::move(picture), x0, y0});
}

// The description of a layer that draws only a background colour or ellipses, by which layers
// drawing the same (click ripples, one per click) share one raster; nothing for other layers.
std::optional<std::string> sharedRasterKey(const Layer& layer) {
    const ShapeContent* shape = layer.as<ShapeContent>();
    if (!layer.sublayers.empty() || layer.shadow || layer.contents || (!shape && !layer.as<PlainContent>()))
        return std::nullopt;
    std::ostringstream key;
    key.precision(17);
    auto color = [&](const std::optional<graphics::Color>& c) {
        if (c)
            key << c->r << ',' << c->g << ',' << c->b << ',' << c->a;
        key << ';';
    };
    key << layer.width << ' ' << layer.height << ' ' << layer.cornerRadius << ' ' << layer.masksToBounds << ';';
    color(layer.backgroundColor);
    if (shape) {
        color(shape->fillColor);
        color(shape->strokeColor);
        key << shape->lineWidth << ';';
        for (const RectF& r : shape->ellipses)
            key << r.x << ',' << r.y << ',' << r.width << ',' << r.height << ';';
    }
    return key.str();
}

class Compiler {
public:
    explicit Compiler(const PaintContext& context) : context_(context) {}

    // `parent` is where the parent's coordinates land in the output at rest; `moving` says whether
    // the parent or one above it animates its position or scale.
    Node compile(const Layer& layer, const LayerPlacement& parent, bool moving) {
        Node node;
        node.layer = &layer;
        moving = moving || layer.position.isAnimated() || layer.scale.isAnimated();
        // A moving layer is resampled every frame anyway: no offset is baked into its rasters.
        const LayerPlacement rest =
            moving ? LayerPlacement{0, 0, 0} : parent.after(placementAt(layer, -1).value_or(LayerPlacement{0, 0, 0}));
        const bool animates = ownContentAnimates(layer);
        const auto& subs = layer.sublayers;
        if (!animates && std::none_of(subs.begin(), subs.end(), [](const Layer& sub) { return sub.isAnimated(); })) {
            node.whole = true;
            node.raster = wholeRaster(layer, rest, moving);
            return node;
        }
        // The still sublayers directly above the layer's own still drawing join its raster.
        size_t still = 0;
        if (!animates) {
            while (still < subs.size() && !subs[still].isAnimated())
                ++still;
        }
        node.raster = rasterise(layer, still, context_, rest);
        if (const EmitterContent* emitter = layer.as<EmitterContent>())
            node.particlePictures = tintedCellPictures(*emitter);
        for (size_t i = still; i < subs.size(); ++i)
            node.children.push_back(compile(subs[i], rest, moving));
        return node;
    }

private:
    Raster wholeRaster(const Layer& layer, const LayerPlacement& rest, bool moving) {
        const std::optional<std::string> key = moving ? sharedRasterKey(layer) : std::nullopt;
        if (!key)
            return rasterise(layer, layer.sublayers.size(), context_, rest);
        const auto found = shared_.find(*key);
        if (found != shared_.end())
            return found->second;
        return shared_[*key] = rasterise(layer, layer.sublayers.size(), context_, rest);
    }

    const PaintContext& context_;
    std::map<std::string, Raster> shared_;
};

Clip narrowed(const Clip& clip, const RectF& rect, double cornerRadius) {
    if (!clip.active)
        return {true, {rect.x, rect.y, rect.width, rect.height, cornerRadius}};
    const double x = std::max(clip.rect.x, rect.x), y = std::max(clip.rect.y, rect.y);
    const double right = std::min(clip.rect.x + clip.rect.width, rect.x + rect.width);
    const double bottom = std::min(clip.rect.y + clip.rect.height, rect.y + rect.height);
    return {true, {x, y, std::max(0.0, right - x), std::max(0.0, bottom - y), cornerRadius}};
}

void drawPicture(Frame& out, const Frame& picture, const media::AffineTransform& place, double opacity,
                 const Clip& clip) {
    if (clip.active)
        composition::drawLayer(out, picture, place, static_cast<float>(opacity), clip.rect);
    else
        composition::drawLayer(out, picture, place, static_cast<float>(opacity));
}

// Runs paint(cr) with the output as target, inside the clip and in the placement's coordinates; at
// an opacity below 1 the painting is laid over the output as one group.
template <typename Paint>
void paintOver(Frame& out, const LayerPlacement& place, double opacity, const Clip& clip, LayerBlend blend,
               Paint&& paint) {
    graphics::CairoSurfacePtr surface = graphics::makeCairoSurface(out);
    if (!surface)
        return;
    cairo_t* cr = cairo_create(surface.get());
    if (clip.active) {
        graphics::addRoundedRectPath(cr, {clip.rect.x, clip.rect.y, clip.rect.width, clip.rect.height},
                                     clip.rect.cornerRadius);
        cairo_clip(cr);
    }
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, place.scale, 0, 0, place.scale, place.tx, place.ty);
    cairo_transform(cr, &matrix);
    const bool grouped = opacity < 1 || blend != LayerBlend::normal;
    if (grouped)
        cairo_push_group(cr);
    paint(cr);
    if (grouped) {
        cairo_pop_group_to_source(cr);
        cairo_set_operator(cr, blend == LayerBlend::overlay    ? CAIRO_OPERATOR_OVERLAY
                               : blend == LayerBlend::additive ? CAIRO_OPERATOR_ADD
                                                               : CAIRO_OPERATOR_OVER);
        cairo_paint_with_alpha(cr, opacity);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
}

void drawRaster(Frame& out, const Raster& raster, const LayerPlacement& place, double opacity, LayerBlend blend,
                const Clip& clip) {
    if (!raster.picture)
        return;
    if (blend == LayerBlend::normal) {
        const media::AffineTransform t{
            place.scale, 0, 0, place.scale, place.tx + place.scale * raster.x, place.ty + place.scale * raster.y};
        drawPicture(out, raster.picture, t, opacity, clip);
        return;
    }
    paintOver(out, place, opacity, clip, blend, [&](cairo_t* cr) {
        Frame shared = raster.picture;
        graphics::CairoSurfacePtr source = graphics::makeCairoSurface(shared);
        cairo_set_source_surface(cr, source.get(), raster.x, raster.y);
        cairo_paint(cr);
    });
}

struct FrameState {
    const Frame& video;
    double t;
    // A backdrop the output does not hold yet: the first drawing lays itself over it as it copies
    // it in, or has it copied first.
    mutable const Frame* pendingBackdrop = nullptr;
};

// Copies a pending backdrop into the output.
void settleBackdrop(Frame& out, const FrameState& state) {
    if (const Frame* backdrop = std::exchange(state.pendingBackdrop, nullptr))
        std::memcpy(out.pixels(), backdrop->pixels(), static_cast<size_t>(backdrop->stride()) * backdrop->height());
}

// The video covers the rectangle evenly, centred, cut to it (and to its rounded corners).
void drawVideo(Frame& out, const Frame& video, const RectF& rect, double opacity, const Clip& clip,
               const FrameState& state) {
    if (!video || !(rect.width > 0 && rect.height > 0))
        return;
    const double s = std::max(rect.width / video.width(), rect.height / video.height());
    const media::AffineTransform place{
        s, 0, 0, s, rect.x + (rect.width - s * video.width()) / 2, rect.y + (rect.height - s * video.height()) / 2};
    // Over a pending backdrop, the pixels the opaque video covers are written once.
    if (clip.active && state.pendingBackdrop) {
        composition::drawLayerOver(out, *std::exchange(state.pendingBackdrop, nullptr), video, place,
                                   static_cast<float>(opacity), clip.rect);
        return;
    }
    settleBackdrop(out, state);
    drawPicture(out, video, place, opacity, clip);
}

// Gradients change slowly across the frame: a large one is painted at a quarter of its size each way
// and scaled up, which interpolates between samples of the same ramp.
constexpr double kGradientReduction = 4;

void drawGradient(Frame& out, const Layer& layer, const GradientContent& gradient, const LayerPlacement& place,
                  double opacity, const Clip& clip, double t) {
    const RectF rect = place.map(boundsOf(layer));
    const int w = static_cast<int>(std::ceil(rect.width / kGradientReduction));
    const int h = static_cast<int>(std::ceil(rect.height / kGradientReduction));
    if (layer.blend != LayerBlend::normal || w < 64 || h < 64) {
        paintOver(out, place, opacity, clip, layer.blend,
                  [&](cairo_t* cr) { paintGradient(cr, gradient, layer.width, layer.height, t); });
        return;
    }
    Frame small = Frame::allocate(w, h);
    graphics::CairoSurfacePtr surface = graphics::makeCairoSurface(small);
    if (!surface)
        return;
    cairo_t* cr = cairo_create(surface.get());
    cairo_scale(cr, w / layer.width, h / layer.height);
    paintGradient(cr, gradient, layer.width, layer.height, t);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    const media::AffineTransform scaleUp{rect.width / w, 0, 0, rect.height / h, rect.x, rect.y};
    drawPicture(out, small, scaleUp, opacity, narrowed(clip, rect, clip.active ? clip.rect.cornerRadius : 0));
}

void drawNode(Frame& out, const Node& node, const LayerPlacement& parent, double parentOpacity, const Clip& clip,
              const FrameState& state) {
    const Layer& layer = *node.layer;
    const double opacity = parentOpacity * std::min(layer.opacity.at(state.t), 1.0);
    if (!(opacity > 0))
        return;
    const std::optional<LayerPlacement> local = placementAt(layer, state.t);
    if (!local || !(std::abs(local->scale) > 1e-9))
        return;
    const LayerPlacement place = parent.after(*local);
    if (node.raster.picture)
        settleBackdrop(out, state);
    drawRaster(out, node.raster, place, opacity, layer.blend, clip);
    if (node.whole)
        return;
    const RectF bounds = place.map(boundsOf(layer));
    const Clip inner = layer.masksToBounds ? narrowed(clip, bounds, place.scale * layer.cornerRadius) : clip;
    if (layer.as<VideoContent>()) {
        drawVideo(out, state.video, bounds, opacity,
                  narrowed(inner, bounds, inner.active ? inner.rect.cornerRadius : 0), state);
    } else if (const GradientContent* gradient = layer.as<GradientContent>()) {
        settleBackdrop(out, state);
        drawGradient(out, layer, *gradient, place, opacity, inner, state.t);
    } else if (const EmitterContent* emitter = layer.as<EmitterContent>()) {
        settleBackdrop(out, state);
        paintOver(out, place, opacity, inner, layer.blend,
                  [&](cairo_t* cr) { paintParticles(cr, *emitter, node.particlePictures, state.t); });
    }
    for (const Node& child : node.children)
        drawNode(out, child, place, opacity, inner, state);
}

}  // namespace

struct LayerTreeRenderer::Plan {
    LayerTree tree;
    int width = 1;
    int height = 1;
    Node root;
    // The root's raster when it is the whole frame's backdrop, copied instead of drawn.
    bool rootRasterIsBackdrop = false;
    mutable graphics::FramePool pool;

    Plan(LayerTree t, int w, int h) : tree(std::move(t)), width(w), height(h), pool(w, h, 16) {
        PaintContext context;
        context.maxRasterWidth = 4.0 * width;
        context.maxRasterHeight = 4.0 * height;
        context.skipAnimatedContent = true;
        root = Compiler(context).compile(tree.root, {}, false);
        const Layer& r = tree.root;
        const Raster& raster = root.raster;
        rootRasterIsBackdrop = !root.whole && raster.picture && raster.x == 0 && raster.y == 0 &&
                               raster.picture.width() == width && raster.picture.height() == height &&
                               !r.position.isAnimated() && !r.scale.isAnimated() && !r.opacity.isAnimated() &&
                               r.opacity.value >= 1 && r.scale.value == 1 && r.blend == LayerBlend::normal &&
                               r.frame().x == 0 && r.frame().y == 0;
    }
};

LayerTreeRenderer::LayerTreeRenderer(LayerTree tree, int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)) {
    plan_ = std::async(std::launch::async, [tree = std::move(tree), w = width_, h = height_]() mutable {
                return std::make_unique<const Plan>(std::move(tree), w, h);
            }).share();
}

LayerTreeRenderer::~LayerTreeRenderer() {
    plan_.wait();
}

int LayerTreeRenderer::width() const {
    return width_;
}

int LayerTreeRenderer::height() const {
    return height_;
}

const LayerTreeRenderer::Plan& LayerTreeRenderer::plan() const {
    return *plan_.get();
}

graphics::Frame LayerTreeRenderer::render(const graphics::Frame& video, double t) const {
    const Plan& plan = this->plan();
    Frame out = plan.pool.acquire();
    if (!out)
        out = Frame::allocate(plan.width, plan.height);
    const FrameState state{video, t};
    if (!plan.rootRasterIsBackdrop) {
        out.clear();
        drawNode(out, plan.root, {}, 1.0, {}, state);
        return out;
    }
    // The backdrop is copied in by the first drawing over it.
    state.pendingBackdrop = &plan.root.raster.picture;
    const Layer& root = plan.tree.root;
    const LayerPlacement place = *placementAt(root, t);
    const Clip clip = root.masksToBounds ? narrowed({}, place.map(boundsOf(root)), root.cornerRadius) : Clip{};
    for (const Node& child : plan.root.children)
        drawNode(out, child, place, 1.0, clip, state);
    settleBackdrop(out, state);
    return out;
}

composition::OverlayHook makeOverlayHook(std::shared_ptr<const LayerTreeRenderer> renderer) {
    return [renderer = std::move(renderer)](graphics::Frame& frame, const MediaTime& time) {
        graphics::Frame drawn = renderer->render(frame, time.seconds());
        drawn.setPresentationTime(frame.presentationTime());
        frame = std::move(drawn);
    };
}

void attachLayerTree(composition::VideoComposition& composition, LayerTree tree, int width, int height) {
    auto renderer = std::make_shared<const LayerTreeRenderer>(std::move(tree), width, height);
    composition.renderSize = {renderer->width(), renderer->height()};
    composition.overlay = makeOverlayHook(std::move(renderer));
}

}  // namespace glimra::render
