/*
 * Paints a tree of layers with cairo, and works out how far a layer's drawing reaches. paintLayer
 * takes opacity and placement at the context's time, sets the transform and hands over to
 * paintLayerBody, which clips, paints the shadow, then the layer's own content, then its sublayers
 * through paintLayer again. Shadows and text are first drawn into frames of their own and then
 * pasted. The ink bounds follow the same nesting but use the layers' stored values instead of
 * their animated ones, so their margins and clipping must stay in step with the painting.
 */
#include "Glimra/render/layer_painter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include <cairo.h>

#include "Glimra/render/particle_simulation.h"
#include "platform/graphics/cairo_frame.h"
#include "platform/graphics/drawing.h"
#include "platform/graphics/image_ops.h"

namespace glimra::render {
namespace {

using graphics::Color;
using graphics::Frame;
using graphics::PointF;
using graphics::RectF;

struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

bool finite(double v) {
    return std::isfinite(v);
}

bool isEmpty(const RectF& r) {
    // Written as !(size > 0) so that a NaN size also counts as empty.
    return !(r.width > 0 && r.height > 0) || !finite(r.x) || !finite(r.y) || !finite(r.width) || !finite(r.height);
}

RectF unite(const RectF& a, const RectF& b) {
    // An empty rectangle must not lend its origin: uniting an empty one at (0, 0) with (100, 100,
    // 10, 10) gives the latter, not everything from the origin on.
    if (isEmpty(a))
        return b;
    if (isEmpty(b))
        return a;
    const double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.width, b.x + b.width) - x, std::max(a.y + a.height, b.y + b.height) - y};
}

RectF intersect(const RectF& a, const RectF& b) {
    const double x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const double right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that do not meet give a size of 0, which isEmpty recognises, instead of a
    // negative one.
    return {x, y, std::max(0.0, right - x), std::max(0.0, bottom - y)};
}

RectF inflate(const RectF& r, double by) {
    // An empty rectangle grows into a real one here, so callers for whom empty means nothing have
    // to test before inflating.
    return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by};
}

void setColor(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

cairo_operator_t operatorOf(LayerBlend blend) {
    switch (blend) {
        case LayerBlend::overlay:
            return CAIRO_OPERATOR_OVERLAY;
        case LayerBlend::additive:
            return CAIRO_OPERATOR_ADD;
        case LayerBlend::normal:
            break;
    }
    return CAIRO_OPERATOR_OVER;
}

// The rectangle a picture of pw x ph covers when it fills (0, 0, w, h) evenly, centred.
RectF aspectFillRect(double pw, double ph, double w, double h) {
    // The larger ratio fills both directions and lets the other overhang: 100 x 50 into 200 x 200
    // scales by 4 and gives (-100, 0, 400, 200). Callers clip the overhang away.
    const double s = std::max(w / pw, h / ph);
    return {(w - s * pw) / 2, (h - s * ph) / 2, s * pw, s * ph};
}

// Paints the picture stretched over `dest`, its edge pixels extended so that scaling leaves no faded
// rim. Pixels are read as they are written, so colour bytes above alpha add up saturating.
void paintPicture(cairo_t* cr, const Frame& picture, const RectF& dest, ContentsFilter filter, double alpha) {
    // Declared before the surface, so it is destroyed after it and the pixels outlive the surface
    // that uses them.
    Frame shared = picture;
    graphics::CairoSurfacePtr surface = graphics::makeCairoSurface(shared);
    if (!surface || isEmpty(dest))
        return;
    cairo_save(cr);
    cairo_translate(cr, dest.x, dest.y);
    // From here on one unit is one picture pixel: a picture 50 wide in a dest 200 wide is scaled
    // by 4.
    cairo_scale(cr, dest.width / picture.width(), dest.height / picture.height());
    cairo_set_source_surface(cr, surface.get(), 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, filter == ContentsFilter::nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    // With extended edges the source has no end, so this clip is what keeps the paint inside dest.
    cairo_rectangle(cr, 0, 0, picture.width(), picture.height());
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

// Runs paint(cr) on a context drawing into the frame, its origin at (x0, y0) of the painted space.
template <typename Paint>
void paintInto(Frame& frame, double x0, double y0, Paint&& paint) {
    graphics::CairoSurfacePtr surface = graphics::makeCairoSurface(frame);
    if (!surface)
        return;
    {
        // The inner scope destroys the context before the flush below, after which the frame's
        // pixels can be read directly.
        ContextPtr cr(cairo_create(surface.get()));
        cairo_translate(cr.get(), -x0, -y0);
        paint(cr.get());
    }
    cairo_surface_flush(surface.get());
}

// Every pixel becomes the colour at the pixel's coverage (premultiplied).
void recolor(Frame& frame, const Color& color) {
    // The colour is packed opaque and its alpha applied once, through a. Coverage 128 with alpha
    // 0.5 gives a = 0.251, so a channel of 255 becomes 64, and so does the pixel's alpha.
    const Color opaque{color.r, color.g, color.b, 1.0f};
    const uint32_t full = opaque.toPixel();
    const float alpha = std::clamp(color.a, 0.0f, 1.0f);
    for (int y = 0; y < frame.height(); ++y) {
        uint32_t* row = frame.row(y);
        for (int x = 0; x < frame.width(); ++x) {
            const float a = static_cast<float>(row[x] >> 24) / 255.0f * alpha;
            auto channel = [&](int shift) {
                return static_cast<uint32_t>(std::lround(((full >> shift) & 0xFF) * a)) << shift;
            };
            row[x] = channel(24) | channel(16) | channel(8) | channel(0);
        }
    }
}

// A plain layer without background or contents is a mere container: its bounds add no ink, only
// its sublayers do.
bool drawsOwn(const Layer& layer) {
    return layer.backgroundColor || layer.contents || !std::holds_alternative<PlainContent>(layer.content);
}

RectF shapeInk(const ShapeContent& shape) {
    RectF ink;
    // Half of a stroke lies outside the outline, and one more unit covers the softened edge: a
    // line width of 4 grows each ellipse by 3 on every side.
    const double stroke = shape.strokeColor && finite(shape.lineWidth) ? std::max(0.0, shape.lineWidth) / 2 : 0;
    for (const RectF& r : shape.ellipses)
        ink = unite(ink, inflate(r, stroke + 1));
    return ink;
}

// The reach of the layer without its own shadow, in its own coordinates. It recurses through
// inkBounds, so the shadows of sublayers are included.
RectF bodyInk(const Layer& layer, size_t sublayerCount) {
    const RectF bounds = boundsOf(layer);
    RectF ink = drawsOwn(layer) ? bounds : RectF{};
    if (const ShapeContent* shape = layer.as<ShapeContent>())
        ink = unite(ink, shapeInk(*shape));
    for (size_t i = 0; i < std::min(sublayerCount, layer.sublayers.size()); ++i) {
        const Layer& sub = layer.sublayers[i];
        // The negative time selects the stored position and scale, so the result does not change
        // as the layer animates.
        const std::optional<LayerPlacement> place = placementAt(sub, -1);
        if (place && sub.opacity.value > 0)
            ink = unite(ink, place->map(inkBounds(sub, sub.sublayers.size())));
    }
    return layer.masksToBounds ? intersect(ink, bounds) : ink;
}

double shadowSigma(const LayerShadow& shadow) {
    // The blur's sigma is half the shadow radius: 10 gives 5. The radius is capped at 2000, so
    // sigma stays at or below 1000, and an unusable radius gives a sharp shadow.
    return finite(shadow.radius) && shadow.radius > 0 ? std::min(shadow.radius, 2000.0) / 2 : 0;
}

bool castsShadow(const Layer& layer) {
    return layer.shadow && finite(layer.shadow->opacity) && layer.shadow->opacity > 0 &&
           finite(layer.shadow->offset.x) && finite(layer.shadow->offset.y);
}

void paintOwn(cairo_t* cr, const Layer& layer, const PaintContext& context);

// The layer's body without its shadow.
void paintBodyContent(cairo_t* cr, const Layer& layer, size_t sublayerCount, const PaintContext& context) {
    // Own content comes first, so sublayers lie on top of it, later ones over earlier ones.
    paintOwn(cr, layer, context);
    for (size_t i = 0; i < std::min(sublayerCount, layer.sublayers.size()); ++i)
        paintLayer(cr, layer.sublayers[i], context);
}

// Draws the silhouette into a mask, colours it, blurs it and pastes it at the shadow's offset. The
// offset enters at the paste alone, so the mask is laid out around the unshifted shape.
void paintShadow(cairo_t* cr, const Layer& layer, size_t sublayerCount, const PaintContext& context) {
    const LayerShadow& shadow = *layer.shadow;
    const double sigma = shadowSigma(shadow);
    const RectF shape = shadow.path ? shadow.path->rect : bodyInk(layer, sublayerCount);
    if (isEmpty(shape))
        return;
    // Three sigmas on each side leave room for nearly all of the blur: sigma 5 adds 16. inkBounds
    // uses the same margin.
    const RectF area = inflate(shape, std::ceil(3 * sigma) + 1);
    // A whole-numbered origin, with one mask pixel per layer unit.
    const double x0 = std::floor(area.x), y0 = std::floor(area.y);
    // The size is capped before the cast to int; a shadow beyond the cap loses its right and
    // bottom part, as the origin stays.
    const int w = static_cast<int>(std::min(std::ceil(area.x + area.width) - x0, context.maxRasterWidth));
    const int h = static_cast<int>(std::min(std::ceil(area.y + area.height) - y0, context.maxRasterHeight));
    Frame mask = Frame::allocate(w, h);
    if (!mask)
        return;
    paintInto(mask, x0, y0, [&](cairo_t* m) {
        if (shadow.path) {
            // Black is arbitrary, because recolor reads nothing but the mask's alpha.
            graphics::addRoundedRectPath(m, shadow.path->rect, shadow.path->cornerRadius);
            cairo_set_source_rgba(m, 0, 0, 0, 1);
            cairo_fill(m);
        } else {
            // Goes past paintLayerBody on purpose: that would paint this layer's shadow again and
            // recurse without end.
            paintBodyContent(m, layer, sublayerCount, context);
        }
    });
    recolor(mask, shadow.color);
    graphics::gaussianBlur(mask, static_cast<float>(sigma), graphics::EdgeMode::kTransparent);
    paintPicture(cr, mask, {x0 + shadow.offset.x, y0 + shadow.offset.y, double(w), double(h)}, ContentsFilter::nearest,
                 std::min(shadow.opacity, 1.0));
}

void paintShape(cairo_t* cr, const ShapeContent& shape) {
    cairo_new_path(cr);
    for (const RectF& r : shape.ellipses) {
        if (isEmpty(r))
            continue;
        cairo_save(cr);
        cairo_translate(cr, r.x + r.width / 2, r.y + r.height / 2);
        // The ellipse is a unit circle under a scaled transform. Restoring the transform
        // afterwards leaves the path as it is but keeps the scale out of the stroke, whose width
        // would otherwise vary around the ellipse.
        cairo_scale(cr, r.width / 2, r.height / 2);
        // Without a new sub-path, cairo would join the previous ellipse to this arc with a
        // straight line.
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
        cairo_restore(cr);
    }
    if (shape.fillColor) {
        setColor(cr, *shape.fillColor);
        // Keeps the path for the stroke, which goes over the fill.
        cairo_fill_preserve(cr);
    }
    if (shape.strokeColor && finite(shape.lineWidth) && shape.lineWidth > 0) {
        setColor(cr, *shape.strokeColor);
        cairo_set_line_width(cr, shape.lineWidth);
        cairo_stroke_preserve(cr);
    }
    // cairo's save and restore do not cover the path, so it is cleared here or the next drawing
    // would add to it.
    cairo_new_path(cr);
}

void paintText(cairo_t* cr, const TextContent& text, const RectF& bounds, const PaintContext& context) {
    if (text.text.empty() || !finite(text.fontSize) || !(text.fontSize > 0) || isEmpty(bounds))
        return;
    // Rounded up so that a fractional width keeps its last part: 100.4 needs 101 pixels.
    const int w = static_cast<int>(std::ceil(std::min(bounds.width, context.maxRasterWidth)));
    const int h = static_cast<int>(std::ceil(std::min(bounds.height, context.maxRasterHeight)));
    Frame raster = Frame::allocate(w, h);
    if (!raster)
        return;
    graphics::TextStyle style;
    style.fontFamily = text.fontFamily;
    style.sizePx = text.fontSize;
    style.color = text.color;
    style.alignment = text.alignment;
    // Unwrapped text gets no width to align within, so its start is worked out below.
    style.maxWidth = text.wrapped ? bounds.width : 0;
    PointF origin{0, 0};
    if (!text.wrapped && text.alignment != graphics::TextAlignment::kLeft) {
        // In bounds of 200, text 120 wide starts at 40 when centred and at 80 when right-aligned.
        // Wider text gives a negative start, and what falls outside the raster is lost.
        const double spare = bounds.width - graphics::measureText(text.text, style).width;
        origin.x = text.alignment == graphics::TextAlignment::kCenter ? spare / 2 : spare;
    }
    graphics::drawText(raster, text.text, style, origin);
    paintPicture(cr, raster, {0, 0, double(w), double(h)}, ContentsFilter::nearest, 1.0);
}

bool isAnimatedGradient(const GradientContent& gradient) {
    return gradient.colors.isAnimated() || gradient.startPoint.isAnimated() || gradient.endPoint.isAnimated();
}

// Paints background, then contents, then the one kind of content the layer holds, in the layer's
// own coordinates. Only the background follows the corner radius here; the rest is rounded only if
// masksToBounds clips it.
void paintOwn(cairo_t* cr, const Layer& layer, const PaintContext& context) {
    const RectF bounds = boundsOf(layer);
    if (layer.backgroundColor && !isEmpty(bounds)) {
        graphics::addRoundedRectPath(cr, bounds, layer.cornerRadius);
        setColor(cr, *layer.backgroundColor);
        cairo_fill(cr);
    }
    if (layer.contents && !isEmpty(bounds)) {
        const RectF dest =
            layer.contentsGravity == ContentsGravity::resizeAspectFill
                ? aspectFillRect(layer.contents.width(), layer.contents.height(), bounds.width, bounds.height)
                : bounds;
        // The clip cuts off what aspect fill lets hang over the bounds.
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, bounds.width, bounds.height);
        cairo_clip(cr);
        paintPicture(cr, layer.contents, dest, layer.contentsFilter, 1.0);
        cairo_restore(cr);
    }
    if (const ShapeContent* shape = layer.as<ShapeContent>()) {
        paintShape(cr, *shape);
    } else if (const TextContent* text = layer.as<TextContent>()) {
        paintText(cr, *text, bounds, context);
    } else if (const GradientContent* gradient = layer.as<GradientContent>()) {
        // When animated content is skipped, a gradient that does not change over time is still
        // painted.
        if (!context.skipAnimatedContent || !isAnimatedGradient(*gradient))
            paintGradient(cr, *gradient, bounds.width, bounds.height, context.time);
    } else if (const EmitterContent* emitter = layer.as<EmitterContent>()) {
        // Tints fresh copies of the cell pictures on every call; paintParticles takes the pictures
        // separately, so a caller with many frames to paint can tint them once.
        if (!context.skipAnimatedContent)
            paintParticles(cr, *emitter, tintedCellPictures(*emitter), context.time);
    } else if (layer.as<VideoContent>() && !context.skipAnimatedContent && context.video && *context.video &&
               !isEmpty(bounds)) {
        // The frame comes from the context, not from the layer; with a null pointer or an empty
        // frame the layer shows no video.
        const Frame& video = *context.video;
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, bounds.width, bounds.height);
        cairo_clip(cr);
        paintPicture(cr, video, aspectFillRect(video.width(), video.height(), bounds.width, bounds.height),
                     ContentsFilter::smooth, 1.0);
        cairo_restore(cr);
    }
}

}  // namespace

// A negative time takes the stored values, any other the animated ones.
std::optional<LayerPlacement> placementAt(const Layer& layer, double t) {
    const PointF p = t < 0 ? layer.position.value : layer.position.at(t);
    const double s = t < 0 ? layer.scale.value : layer.scale.at(t);
    if (!finite(p.x) || !finite(p.y) || !finite(s) || !finite(layer.width) || !finite(layer.height))
        return std::nullopt;
    // The position is the layer's centre, and scaling keeps it in place: width 100, scale 2 and
    // position 300 give an offset of 200, so the layer spans 200 to 400.
    return LayerPlacement{s, p.x - s * layer.width / 2, p.y - s * layer.height / 2};
}

RectF boundsOf(const Layer& layer) {
    // An unusable size gives an empty rectangle, which the painting code skips, while sublayers
    // can still be painted.
    if (!finite(layer.width) || !finite(layer.height) || !(layer.width > 0) || !(layer.height > 0))
        return {};
    return {0, 0, layer.width, layer.height};
}

RectF inkBounds(const Layer& layer, size_t sublayerCount) {
    const RectF body = bodyInk(layer, sublayerCount);
    if (!castsShadow(layer))
        return body;
    const LayerShadow& shadow = *layer.shadow;
    RectF cast = inflate(shadow.path ? shadow.path->rect : body, std::ceil(3 * shadowSigma(shadow)) + 1);
    cast.x += shadow.offset.x;
    cast.y += shadow.offset.y;
    // An empty body casts nothing, but inflating it has made cast look real, so that case is
    // dropped. A shadow with its own path counts even when the body is empty.
    const RectF ink = unite(body, isEmpty(body) && !shadow.path ? RectF{} : cast);
    return layer.masksToBounds ? intersect(ink, boundsOf(layer)) : ink;
}

// Leaves placement, opacity and blend to the caller, and paints the first sublayerCount sublayers
// only, in the body as well as in the shadow's silhouette.
void paintLayerBody(cairo_t* cr, const Layer& layer, size_t sublayerCount, const PaintContext& context) {
    cairo_save(cr);
    if (layer.masksToBounds) {
        // The clip is set before the shadow is painted, so a masking layer also loses the shadow
        // outside its bounds; inkBounds intersects for the same reason.
        graphics::addRoundedRectPath(cr, boundsOf(layer), layer.cornerRadius);
        cairo_clip(cr);
    }
    if (castsShadow(layer))
        paintShadow(cr, layer, sublayerCount, context);
    paintBodyContent(cr, layer, sublayerCount, context);
    cairo_restore(cr);
}

void paintLayer(cairo_t* cr, const Layer& layer, const PaintContext& context) {
    const double opacity = layer.opacity.at(context.time);
    // Also true for NaN. A hidden layer takes its whole subtree with it.
    if (!(opacity > 0))
        return;
    const std::optional<LayerPlacement> place = placementAt(layer, context.time);
    // A scale of zero cannot be inverted and would put the cairo context into an error state that
    // stops all later drawing. The absolute value lets negative scales through.
    if (!place || !(std::abs(place->scale) > 1e-9))
        return;
    cairo_save(cr);
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, place->scale, 0, 0, place->scale, place->tx, place->ty);
    cairo_transform(cr, &matrix);
    // The group lets the finished layer fade and blend as one picture. At opacity 0.5, overlapping
    // sublayers painted one by one would show through each other.
    const bool grouped = opacity < 1 || layer.blend != LayerBlend::normal;
    if (grouped)
        cairo_push_group(cr);
    paintLayerBody(cr, layer, layer.sublayers.size(), context);
    if (grouped) {
        cairo_pop_group_to_source(cr);
        // Set after the group is popped, so it governs how the whole group lands on the backdrop;
        // the restore below puts the old operator back.
        cairo_set_operator(cr, operatorOf(layer.blend));
        cairo_paint_with_alpha(cr, std::min(opacity, 1.0));
    }
    cairo_restore(cr);
}

Frame paintLayerTree(const LayerTree& tree, int width, int height, const PaintContext& context) {
    // If allocation fails, the empty frame is returned and nothing is painted.
    Frame frame = Frame::allocate(width, height);
    if (frame)
        paintInto(frame, 0, 0, [&](cairo_t* cr) { paintLayer(cr, tree.root, context); });
    return frame;
}

// Gives one picture per cell, in order, with an empty one for a cell without contents, so that a
// particle's cell index fits the list.
std::vector<Frame> tintedCellPictures(const EmitterContent& emitter) {
    std::vector<Frame> pictures;
    for (const EmitterCell& cell : emitter.cells) {
        // The clone keeps the tint out of the emitter's own picture.
        Frame picture = cell.contents ? cell.contents.clone() : Frame{};
        for (int y = 0; y < picture.height(); ++y) {
            uint8_t* row = reinterpret_cast<uint8_t*>(picture.row(y));
            for (int x = 0; x < picture.width(); ++x) {
                // Bytes lie in the order blue, green, red, alpha. Factors are clamped to 1 and
                // alpha is left alone, so a colour byte can only shrink: 200 at 0.5 becomes 100.
                row[4 * x + 0] = static_cast<uint8_t>(std::lround(row[4 * x + 0] * std::clamp(cell.color.b, 0.f, 1.f)));
                row[4 * x + 1] = static_cast<uint8_t>(std::lround(row[4 * x + 1] * std::clamp(cell.color.g, 0.f, 1.f)));
                row[4 * x + 2] = static_cast<uint8_t>(std::lround(row[4 * x + 2] * std::clamp(cell.color.r, 0.f, 1.f)));
            }
        }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

void paintParticles(cairo_t* cr, const EmitterContent& emitter, const std::vector<Frame>& pictures, double time) {
    // These copies are declared before the surfaces and so outlive them; both lists share the
    // index of pictures.
    std::vector<Frame> shared(pictures.begin(), pictures.end());
    std::vector<graphics::CairoSurfacePtr> surfaces;
    for (Frame& picture : shared)
        surfaces.push_back(graphics::makeCairoSurface(picture));
    cairo_save(cr);
    cairo_set_operator(cr, emitter.additive ? CAIRO_OPERATOR_ADD : CAIRO_OPERATOR_OVER);
    for (const Particle& particle : simulateParticles(emitter, time)) {
        // Skips particles whose cell has no picture, and scales too small to invert.
        if (particle.cell >= surfaces.size() || !surfaces[particle.cell] || !(particle.scale > 1e-6))
            continue;
        const Frame& picture = shared[particle.cell];
        cairo_save(cr);
        cairo_translate(cr, particle.position.x, particle.position.y);
        cairo_rotate(cr, particle.angle);
        cairo_scale(cr, particle.scale, particle.scale);
        // The offset puts the picture's middle on the particle, so it turns and scales about its
        // centre: a 64-pixel picture covers -32 to 32 before scaling.
        cairo_set_source_surface(cr, surfaces[particle.cell].get(), -picture.width() / 2.0, -picture.height() / 2.0);
        cairo_paint_with_alpha(cr, particle.alpha);
        cairo_restore(cr);
    }
    cairo_restore(cr);
}

void paintGradient(cairo_t* cr, const GradientContent& gradient, double width, double height, double time) {
    const std::vector<Color> colors = gradient.colors.at(time);
    const PointF s = gradient.startPoint.at(time), e = gradient.endPoint.at(time);
    if (colors.empty() || !(width > 0) || !(height > 0) || !finite(s.x) || !finite(s.y) || !finite(e.x) || !finite(e.y))
        return;
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    // For a radial gradient the start point is the centre, and its distance to the end point along
    // each axis is that axis's radius.
    const double rx = std::abs(e.x - s.x) * width, ry = std::abs(e.y - s.y) * height;
    const bool axial = gradient.type == GradientContent::Type::axial;
    const bool degenerate = axial ? (rx == 0 && ry == 0) : (rx <= 0 || ry <= 0);
    // A single colour would make the stop positions divide by zero, and a zero radius the matrix
    // below. The last colour fills the area instead, as it does everywhere past the end of a
    // normal gradient.
    if (colors.size() == 1 || degenerate) {
        setColor(cr, colors.back());
        cairo_paint(cr);
        cairo_restore(cr);
        return;
    }
    cairo_pattern_t* pattern = axial ? cairo_pattern_create_linear(s.x * width, s.y * height, e.x * width, e.y * height)
                                     : cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
    if (!axial) {
        cairo_matrix_t toPattern;
        // Maps the layer onto the unit circle, which makes the gradient an ellipse. With width
        // 200, start 0.5 and end 1, rx is 100: x = 100 becomes 0, x = 150 becomes 0.5 and x = 200
        // becomes 1.
        cairo_matrix_init(&toPattern, 1 / rx, 0, 0, 1 / ry, -s.x * width / rx, -s.y * height / ry);
        cairo_pattern_set_matrix(pattern, &toPattern);
    }
    const double last = static_cast<double>(colors.size() - 1);
    // Spreads the stops evenly: three colours sit at 0, 0.5 and 1.
    for (size_t k = 0; k < colors.size(); ++k)
        cairo_pattern_add_color_stop_rgba(pattern, static_cast<double>(k) / last, colors[k].r, colors[k].g, colors[k].b,
                                          colors[k].a);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    // Gives up this function's reference; the context holds its own for as long as the pattern is
    // its source.
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
}

}  // namespace glimra::render
