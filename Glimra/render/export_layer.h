#pragma once

// The layers an export draws behind and over its video: a tree of plain, gradient, image, shape,
// text and emitter layers around one video layer. Every animated property holds its own value and
// the animations that play on it along the export's own timeline (seconds from the start of the
// export); Animated::at gives the property at a time, so drawing a tree is a pure function of the
// time. Geometry is in pixels of the render size, origin at the top-left corner, y growing down,
// in every layer of the tree alike.
//
// A tree is built once per export, then only read: LayerTreeRenderer (layer_tree_renderer.h)
// prepares it and draws it for any number of frames at once.
//
// Thread: any (values).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/graphics/drawing.h"
#include "platform/graphics/frame.h"
#include "platform/graphics/pixel_types.h"

namespace glimra::render {

// What an animation shows outside its active span: `removed` the property's own value, `forwards`
// its last value after the span, `backwards` its first value before it, `both` both.
enum class FillMode { removed, forwards, backwards, both };
// How values between key times are found: blended linearly, or held until the next key time.
enum class CalculationMode { linear, discrete };
// How the time within one play of an animation is paced.
enum class TimingFunction {
    linear,
    easeOut,  // fast at first, slowing to the end: the cubic Bézier (0, 0) (0.58, 1)
};

// One animation of a property: `values` at `keyTimes` (fractions of the duration, one per value,
// rising; empty for evenly spaced values) over [beginTime, beginTime + duration), played once or
// repeated for ever. A duration of 0 or less jumps to the last value at beginTime.
template <typename T>
struct Animation {
    std::string key;  // names the animation, for tests and logs ("show", "rippleScale", ...)
    std::vector<T> values;
    std::vector<double> keyTimes;
    double beginTime = 0;  // seconds on the export timeline
    double duration = 0;   // seconds of one play
    bool repeatsForever = false;
    CalculationMode calculation = CalculationMode::linear;
    TimingFunction timing = TimingFunction::linear;
    FillMode fill = FillMode::removed;
};

// Blends of the animatable value types, a fraction f of the way from a to b. Colour lists blend
// entry by entry (the shorter length wins).
double blendValue(double a, double b, double f);
graphics::PointF blendValue(graphics::PointF a, graphics::PointF b, double f);
std::vector<graphics::Color> blendValue(const std::vector<graphics::Color>& a, const std::vector<graphics::Color>& b,
                                        double f);

// Where an animation stands at time t: the pair of values to blend and the fraction between them,
// or nothing when the animation shows nothing at t (before or after it without a fill, no values,
// a time or timing that is not finite).
struct AnimationSample {
    size_t from = 0;
    size_t to = 0;
    double fraction = 0;
};
std::optional<AnimationSample> sampleAnimation(size_t valueCount, const std::vector<double>& keyTimes, double beginTime,
                                               double duration, bool repeatsForever, CalculationMode calculation,
                                               TimingFunction timing, FillMode fill, double t);

// A property: its own value and the animations that play on it. Where several animations show a
// value at the same time, the one added last wins.
template <typename T>
struct Animated {
    T value{};
    std::vector<Animation<T>> animations;

    Animated() = default;
    Animated(T v) : value(std::move(v)) {}  // NOLINT: a plain value converts

    bool isAnimated() const { return !animations.empty(); }
    // The property at export time t (seconds).
    T at(double t) const {
        for (auto it = animations.rbegin(); it != animations.rend(); ++it) {
            const std::optional<AnimationSample> s =
                sampleAnimation(it->values.size(), it->keyTimes, it->beginTime, it->duration, it->repeatsForever,
                                it->calculation, it->timing, it->fill, t);
            if (s)
                return s->from == s->to ? it->values[s->from]
                                        : blendValue(it->values[s->from], it->values[s->to], s->fraction);
        }
        return value;
    }
};

// How a layer's contents picture fills its bounds.
enum class ContentsGravity {
    resize,            // stretched to the bounds
    resizeAspectFill,  // scaled evenly until it covers the bounds, centred, the excess cut off
};
// How a layer's contents picture is sampled when it is scaled.
enum class ContentsFilter { smooth, nearest };

// How a layer is laid over what lies below it.
enum class LayerBlend {
    normal,    // source over
    overlay,   // multiply or screen depending on what lies below
    additive,  // light adds up, saturating
};

// A shadow cast by a layer: the shape of `path` when given (a rounded rectangle in the layer's
// coordinates), else the layer's own alpha, in `color` at `opacity`, blurred with a Gaussian of
// standard deviation radius / 2 and moved by `offset` (pixels, y down).
struct LayerShadow {
    struct Path {
        graphics::RectF rect;
        double cornerRadius = 0;  // held to 0 ... half the shorter side
    };
    graphics::Color color{0, 0, 0, 1};
    double radius = 3;
    double opacity = 0;
    graphics::PointF offset{0, 0};
    std::optional<Path> path;
};

// --- What a layer draws besides its background colour and contents picture ------------------------

struct PlainContent {};

// A gradient through `colors`, evenly spaced. Axial: along the line from startPoint to endPoint,
// the end colours continuing beyond. Radial: from startPoint outwards, reaching the last colour
// where x or y differs from startPoint by the endPoint's difference (an ellipse in the layer's unit
// square). Points are in the layer's unit square, (0, 0) top left, (1, 1) bottom right.
struct GradientContent {
    enum class Type { axial, radial };
    Type type = Type::axial;
    Animated<std::vector<graphics::Color>> colors;
    Animated<graphics::PointF> startPoint{graphics::PointF{0.5, 0}};
    Animated<graphics::PointF> endPoint{graphics::PointF{0.5, 1}};
};

// Ellipses inscribed in rectangles (layer coordinates), filled and/or stroked.
struct ShapeContent {
    std::vector<graphics::RectF> ellipses;
    std::optional<graphics::Color> fillColor;
    std::optional<graphics::Color> strokeColor;
    double lineWidth = 1;  // centred on the outline
};

// Text laid out in the layer's bounds from their top edge. An unknown family falls back to the
// default sans face; `fontSize` is in pixels of the render size.
struct TextContent {
    std::string text;  // UTF-8
    std::string fontFamily = "Sans";
    double fontSize = 36;
    graphics::Color color{1, 1, 1, 1};
    graphics::TextAlignment alignment = graphics::TextAlignment::kCenter;
    bool wrapped = true;  // wrap at the layer's width; otherwise one line per paragraph
};

// One kind of particle an emitter sends out. Every particle starts at a random point of the
// emitter's rectangle with a random direction within emissionRange around the +x axis, and lives
// `lifetime` seconds. Ranges spread a value evenly by up to that much either way.
struct EmitterCell {
    float birthRate = 0;  // particles per second
    float lifetime = 0;   // seconds
    double velocity = 0;  // pixels per second
    double velocityRange = 0;
    double scale = 1;  // of the contents picture
    double scaleRange = 0;
    float alphaSpeed = 0;  // alpha change per second of life
    double spin = 0;       // radians per second
    double spinRange = 0;
    double emissionRange = 0;           // radians
    graphics::Color color{1, 1, 1, 1};  // multiplies the picture; its alpha is the particle's start alpha
    graphics::Frame contents;           // the particle's picture; null: the cell draws nothing
};

// Particles from a seeded simulation: the same seed and time always give the same particles.
// The first particles are born at export time 0.
struct EmitterContent {
    graphics::PointF emitterPosition;  // centre of the birth rectangle, layer coordinates
    double emitterWidth = 0;
    double emitterHeight = 0;
    bool additive = false;  // particles add their light instead of covering
    std::vector<EmitterCell> cells;
    uint32_t seed = 0;
};

// The layer that shows the exported video frame: the frame covers the layer's bounds (scaled evenly,
// centred, the excess cut off), inside its rounded corners when masksToBounds is set.
struct VideoContent {};

// One layer. Its rectangle in the parent is `size` centred on `position`, then scaled by `scale`
// about that centre. The layer draws, back to front: its shadow, its background colour (rounded by
// cornerRadius), its contents picture, its content, then its sublayers in order; with
// masksToBounds all of it is clipped to the rounded bounds. opacity scales the whole.
struct Layer {
    using Content =
        std::variant<PlainContent, GradientContent, ShapeContent, TextContent, EmitterContent, VideoContent>;

    std::string name;  // for tests and logs
    double width = 0;  // bounds
    double height = 0;
    Animated<graphics::PointF> position;
    Animated<double> opacity{1.0};
    Animated<double> scale{1.0};
    std::optional<graphics::Color> backgroundColor;
    double cornerRadius = 0;
    bool masksToBounds = false;
    std::optional<LayerShadow> shadow;
    graphics::Frame contents;
    ContentsGravity contentsGravity = ContentsGravity::resize;
    ContentsFilter contentsFilter = ContentsFilter::smooth;
    LayerBlend blend = LayerBlend::normal;
    Content content;
    std::vector<Layer> sublayers;  // back to front

    // A layer of this content whose rectangle in its parent is `frame`.
    static Layer make(std::string name, const graphics::RectF& frame, Content content = PlainContent{});

    // The layer's rectangle in its parent at rest (no animation).
    graphics::RectF frame() const;
    void setFrame(const graphics::RectF& frame);
    // The content as that type, or null.
    template <typename C>
    const C* as() const {
        return std::get_if<C>(&content);
    }
    template <typename C>
    C* as() {
        return std::get_if<C>(&content);
    }
    // Whether anything in this layer or below it changes with time (emitters and the video layer
    // always do).
    bool isAnimated() const;
};

// A whole tree: the root, of the render size, holding one layer whose content is VideoContent.
struct LayerTree {
    Layer root;

    // The first layer (depth first, back to front) showing the video, or null.
    const Layer* videoLayer() const;
    Layer* videoLayer();
};

}  // namespace glimra::render
