/*
 * Turns a background description into export layers and the pictures they need. A root layer
 * covers the frame and takes either a plain colour, a picture or a sublayer, depending on the
 * style. An optional emitter layer scatters particles, whose small pictures are drawn here with
 * cairo. Separately, a still of a composition can be blurred and fitted to a given size. Colour
 * texts go through colorFromHex, so an unreadable one turns white instead of failing.
 */
#include "Glimra/render/export_background_layers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <cairo.h>

#include "Glimra/render/compositor_colors.h"
#include "Glimra/render/wallpaper_cache.h"
#include "platform/composition/image_generator.h"
#include "platform/graphics/aspect_fill.h"
#include "platform/graphics/cairo_frame.h"
#include "platform/graphics/image_ops.h"

namespace glimra::render {
namespace {

class VideoBackgroundRendererCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "VideoBackgroundRenderer"; }
    std::string message(int code) const override {
        switch (static_cast<VideoBackgroundRendererError>(code)) {
            case VideoBackgroundRendererError::renderFailed:
                return "Failed to render blurred frame";
        }
        // Reached for an integer that matches no enumerator.
        return "Unknown background renderer error";
    }
};

using Style = model::VideoBackground::BackgroundStyle;
constexpr graphics::Color kBlack{0, 0, 0, 1};

// Replaces the colour's own alpha. A NaN would pass through the clamp unchanged, so any non-finite
// value is turned into 0, fully transparent.
graphics::Color withAlpha(graphics::Color color, double alpha) {
    color.a = std::isfinite(alpha) ? static_cast<float>(std::clamp(alpha, 0.0, 1.0)) : 0.0f;
    return color;
}

// The unit-square axis of a gradient at `degrees`: 0 runs left to right, 90 top to bottom.
std::pair<graphics::PointF, graphics::PointF> gradientAxis(double degrees) {
    // The axis is centred on (0.5, 0.5) and has length 1 at every angle. At 45 degrees c and s are
    // about 0.354, so it runs from about (0.146, 0.146) to (0.854, 0.854) and stops short of the
    // corners.
    const double theta = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(theta) / 2, s = std::sin(theta) / 2;
    return {{0.5 - c, 0.5 - s}, {0.5 + c, 0.5 + s}};
}

Layer twoColorGradientLayer(const model::VideoBackground& background, double width, double height) {
    GradientContent gradient;
    gradient.colors =
        std::vector<graphics::Color>{colorFromHex(background.primaryColor), colorFromHex(background.secondaryColor)};
    const auto [start, end] = gradientAxis(background.gradientAngle);
    gradient.startPoint = start;
    gradient.endPoint = end;
    return Layer::make("gradient", {0, 0, width, height}, std::move(gradient));
}

// An endlessly repeating animation without key times of its own. The last value has to equal the
// first, otherwise the picture jumps at each repeat; the lists passed in below are all closed this
// way.
template <typename T>
Animation<T> cycling(std::string key, std::vector<T> values, double duration) {
    Animation<T> animation;
    animation.key = std::move(key);
    animation.values = std::move(values);
    animation.duration = duration;
    animation.repeatsForever = true;
    animation.fill = FillMode::forwards;
    return animation;
}

// The colours turn one place along the list per period / n, the gradient's axis circles, swings or
// stays radial.
Layer animatedGradientLayer(const model::VideoBackground& background, double width, double height) {
    std::vector<graphics::Color> colors;
    for (const std::string& text : background.animatedGradientColors)
        colors.push_back(colorFromHex(text));
    // Must not be 0, because the loop below takes i % n. makeBackgroundLayer paints black for an
    // empty list and does not come here.
    const size_t n = colors.size();
    const double period = animatedGradientPeriod(background.animatedGradientSpeed);
    std::vector<std::vector<graphics::Color>> lists;
    // Runs to n inclusive, so that the unrotated list comes again at the end and closes the loop.
    // Three colours A, B, C give ABC, BCA, CAB, ABC.
    for (size_t i = 0; i <= n; ++i) {
        std::vector<graphics::Color> turned = colors;
        std::rotate(turned.begin(), turned.begin() + static_cast<std::ptrdiff_t>(i % n), turned.end());
        lists.push_back(std::move(turned));
    }
    GradientContent gradient;
    // The plain value under the animation is the unrotated list, the same as the animation's first
    // entry.
    gradient.colors = colors;
    gradient.colors.animations.push_back(cycling("animatedColors", std::move(lists), period));
    gradient.startPoint = graphics::PointF{0, 0};
    gradient.endPoint = graphics::PointF{1, 1};
    using Direction = model::VideoBackground::AnimatedGradientDirection;
    // The moving axes take two periods per lap, so the colours go round twice in that time. In
    // both cases the start and end points sit on opposite corners at every key value.
    switch (background.animatedGradientDirection) {
        case Direction::circular:
            // Both ends step through the four corners in the same direction, two corners apart,
            // which turns the axis through a full circle.
            gradient.startPoint.animations.push_back(
                cycling<graphics::PointF>("startPointAnim", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, 2 * period));
            gradient.endPoint.animations.push_back(
                cycling<graphics::PointF>("endPointAnim", {{1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}}, 2 * period));
            break;
        case Direction::linear:
            // The axis swings from one diagonal to the other and back: from (0, 0)-(1, 1) to (1,
            // 0)-(0, 1).
            gradient.startPoint.animations.push_back(
                cycling<graphics::PointF>("startPointAnim", {{0, 0}, {1, 0}, {0, 0}}, 2 * period));
            gradient.endPoint.animations.push_back(
                cycling<graphics::PointF>("endPointAnim", {{1, 1}, {0, 1}, {1, 1}}, 2 * period));
            break;
        case Direction::radial:
            gradient.type = GradientContent::Type::radial;
            // The centre stays in the middle and the end point in a corner; only the colours move.
            // These values replace the diagonal set above.
            gradient.startPoint = graphics::PointF{0.5, 0.5};
            gradient.endPoint = graphics::PointF{1, 1};
            break;
    }
    return Layer::make("animatedGradient", {0, 0, width, height}, std::move(gradient));
}

// The wallpaper picture filling the frame, or the primary colour with a dot every 30 pixels.
void applyWallpaper(Layer& root, const model::VideoBackground& background, double width, double height) {
    const graphics::Frame picture = WallpaperCache::shared().picture(background.customImageRelativePath);
    if (picture) {
        root.contents = picture;
        root.contentsGravity = ContentsGravity::resizeAspectFill;
        // Filling while keeping the aspect ratio lets the picture overhang the frame on one axis,
        // so the overhang is cut off.
        root.masksToBounds = true;
        return;
    }
    root.backgroundColor = colorFromHex(background.primaryColor);
    ShapeContent dots;
    dots.fillColor = graphics::Color{1, 1, 1, 0.1f};
    // The grid starts one step in and stops before the far edge. A frame of 1920 x 1080 gets 63
    // columns and 35 rows, 2205 dots.
    for (double x = 30; x < width; x += 30) {
        for (double y = 30; y < height; y += 30)
            dots.ellipses.push_back({x - 1.5, y - 1.5, 3, 3});
    }
    root.sublayers.push_back(Layer::make("dots", {0, 0, width, height}, std::move(dots)));
}

// Medium leaves the switch and shares the final return with any value outside the enumeration.
float particleBirthRate(model::VideoBackground::ParticleDensity density) {
    switch (density) {
        case model::VideoBackground::ParticleDensity::sparse:
            return 3.0f;
        case model::VideoBackground::ParticleDensity::dense:
            return 15.0f;
        case model::VideoBackground::ParticleDensity::medium:
            break;
    }
    return 8.0f;
}

// A style's picture, its side and the cell's motion (velocities in pixels per second, spins in
// radians per second).
struct ParticleLook {
    // One of the three picture makers at the end of this namespace, called with the tint and the
    // side below.
    graphics::Frame (*picture)(graphics::Color, int);
    int side;
    EmitterCell cell;
};

// Holds only what differs between styles; makeParticleEmitterLayer adds birth rate, emission
// range, colour and picture. Bokeh is also the fallback and sets no spin.
ParticleLook particleLook(model::VideoBackground::ParticleOverlayStyle style) {
    switch (style) {
        case model::VideoBackground::ParticleOverlayStyle::dust:
            return {makeDustParticleImage, 6,
                    EmitterCell{.lifetime = 12.0f,
                                .velocity = 8,
                                .velocityRange = 5,
                                .scale = 1.0,
                                .scaleRange = 0.5,
                                .alphaSpeed = -0.03f,
                                .spin = 0.2,
                                .spinRange = 0.4}};
        case model::VideoBackground::ParticleOverlayStyle::sparkle:
            return {makeStarParticleImage, 16,
                    EmitterCell{.lifetime = 3.0f,
                                .velocity = 5,
                                .velocityRange = 3,
                                .scale = 0.5,
                                .scaleRange = 0.3,
                                .alphaSpeed = -0.3f,
                                .spin = 1.0,
                                .spinRange = 2.0}};
        case model::VideoBackground::ParticleOverlayStyle::bokeh:
            break;
    }
    return {makeBokehParticleImage, 64,
            EmitterCell{.lifetime = 8.0f,
                        .velocity = 15,
                        .velocityRange = 10,
                        .scale = 0.3,
                        .scaleRange = 0.2,
                        .alphaSpeed = -0.05f}};
}

// Allocates a square frame, lets the callback draw on a cairo surface made for it and returns it.
// A surface that cannot be made gives a null frame, and the callback is then not run.
template <typename Draw>
graphics::Frame drawParticle(int side, Draw&& draw) {
    graphics::Frame picture = graphics::Frame::allocate(side, side);
    graphics::CairoSurfacePtr surface = graphics::makeCairoSurface(picture);
    if (!surface)
        return {};
    cairo_t* cr = cairo_create(surface.get());
    draw(cr);
    cairo_destroy(cr);
    // Cairo may hold drawing back; the flush makes sure it has reached the pixels before the frame
    // is handed on.
    cairo_surface_flush(surface.get());
    return picture;
}

}  // namespace

const std::error_category& videoBackgroundRendererCategory() {
    // A single instance, since error codes compare their categories by address.
    static const VideoBackgroundRendererCategory category;
    return category;
}

Error videoBackgroundRendererError(VideoBackgroundRendererError code) {
    const std::error_code error(static_cast<int>(code), videoBackgroundRendererCategory());
    return Error{error.message(), error};
}

// The time the colours need to come back to their first order. At the slow setting with four
// colours they move one place every 12 / 4 = 3 seconds, and a moving axis needs 24 seconds per
// lap. Medium shares the final return.
double animatedGradientPeriod(model::VideoBackground::AnimatedGradientSpeed speed) {
    switch (speed) {
        case model::VideoBackground::AnimatedGradientSpeed::slow:
            return 12.0;
        case model::VideoBackground::AnimatedGradientSpeed::fast:
            return 5.0;
        case model::VideoBackground::AnimatedGradientSpeed::medium:
            break;
    }
    return 8.0;
}

// Each style fills the same root layer, which has the frame's full size. Styles that need more
// than a colour or a picture add a sublayer to it.
Layer makeBackgroundLayer(const model::VideoBackground& background, double width, double height) {
    Layer root = Layer::make("background", {0, 0, width, height});
    switch (background.style) {
        case Style::none:
            root.backgroundColor = kBlack;
            break;
        case Style::solid:
            root.backgroundColor = colorFromHex(background.primaryColor);
            break;
        // Both styles give the same two-colour gradient along the angle.
        case Style::gradient:
        case Style::meshGradient:
            root.sublayers.push_back(twoColorGradientLayer(background, width, height));
            break;
        case Style::wallpaper:
            applyWallpaper(root, background, width, height);
            break;
        case Style::animatedGradient:
            // This guard is what keeps animatedGradientLayer from dividing by a colour count of
            // zero.
            if (background.animatedGradientColors.empty())
                root.backgroundColor = kBlack;
            else
                root.sublayers.push_back(animatedGradientLayer(background, width, height));
            break;
        case Style::frostedGlass: {
            // The tint may be translucent, so black lies beneath it.
            root.backgroundColor = kBlack;
            Layer tint = Layer::make("frostedTint", {0, 0, width, height});
            tint.backgroundColor = withAlpha(colorFromHex(background.frostedTintColor), background.frostedTintOpacity);
            root.sublayers.push_back(std::move(tint));
            break;
        }
    }
    return root;
}

// Combines the style's fixed look with the project's density, tint and opacity into one cell,
// whose emitter is centred and as large as the frame. Gives nothing when the overlay is off. The
// seed is passed on as it is.
std::optional<Layer> makeParticleEmitterLayer(const model::VideoBackground& background, double width, double height,
                                              uint32_t seed) {
    if (!background.particleOverlayEnabled)
        return std::nullopt;
    const ParticleLook look = particleLook(background.particleStyle);
    const graphics::Color tint = colorFromHex(background.particleTintColor);
    // A copy, since the values the look leaves open are filled in here.
    EmitterCell cell = look.cell;
    cell.birthRate = particleBirthRate(background.particleDensity);
    // A full circle in radians, so particles may leave in every direction.
    cell.emissionRange = 2 * std::numbers::pi;
    cell.color = withAlpha(tint, background.particleOpacity);
    cell.contents = look.picture(tint, look.side);
    EmitterContent emitter;
    emitter.emitterPosition = {width / 2, height / 2};
    emitter.emitterWidth = width;
    emitter.emitterHeight = height;
    emitter.additive = true;
    emitter.cells.push_back(std::move(cell));
    emitter.seed = seed;
    return Layer::make("particles", {0, 0, width, height}, std::move(emitter));
}

// A round spot that fades from alpha 0.8 in the centre to 0 at the rim. The tint's own alpha is
// not used.
graphics::Frame makeBokehParticleImage(graphics::Color tint, int side) {
    return drawParticle(side, [&](cairo_t* cr) {
        const double c = side / 2.0;
        cairo_pattern_t* soft = cairo_pattern_create_radial(c, c, 0, c, c, c);
        cairo_pattern_add_color_stop_rgba(soft, 0, tint.r, tint.g, tint.b, 0.8);
        cairo_pattern_add_color_stop_rgba(soft, 1, tint.r, tint.g, tint.b, 0.0);
        // Padding continues the last stop, which is transparent, so the corners outside the circle
        // get no colour.
        cairo_pattern_set_extend(soft, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, soft);
        cairo_paint(cr);
        // The context holds its own reference to the pattern while it is the source, so this gives
        // up only the one from creation.
        cairo_pattern_destroy(soft);
    });
}

// A filled disc that touches the picture's edges, in the tint including its alpha.
graphics::Frame makeDustParticleImage(graphics::Color tint, int side) {
    return drawParticle(side, [&](cairo_t* cr) {
        const double c = side / 2.0;
        cairo_arc(cr, c, c, c, 0, 2 * std::numbers::pi);
        cairo_set_source_rgba(cr, tint.r, tint.g, tint.b, tint.a);
        cairo_fill(cr);
    });
}

// A four-pointed star: tips at the middle of each side and, between them, inner corners close to
// the centre.
graphics::Frame makeStarParticleImage(graphics::Color tint, int side) {
    return drawParticle(side, [&](cairo_t* cr) {
        const double c = side / 2.0;
        // The inner corners lie side / 8 from the centre on the diagonals, and k is that distance
        // along each axis. For a side of 16, c is 8 and k about 1.41, so the upper right one is at
        // about (9.41, 6.59).
        const double k = side / 8.0 * std::cos(std::numbers::pi / 4);
        const double points[][2] = {{c, 0},     {c + k, c - k}, {2 * c, c}, {c + k, c + k},
                                    {c, 2 * c}, {c - k, c + k}, {0, c},     {c - k, c - k}};
        cairo_move_to(cr, points[0][0], points[0][1]);
        // The loop visits the first point again, which only adds a line of no length.
        for (const auto& p : points)
            cairo_line_to(cr, p[0], p[1]);
        cairo_close_path(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_set_source_rgba(cr, tint.r, tint.g, tint.b, tint.a);
        cairo_fill(cr);
    });
}

// Takes the still at the given time, blurs it and fits it to width x height. An error from the
// generator is passed on unchanged; bad arguments, an empty still or a failed fit give
// renderFailed.
Result<graphics::Frame> makeBlurredFrameImage(std::shared_ptr<const composition::Composition> asset,
                                              const MediaTime& time, double radius, int width, int height,
                                              std::shared_ptr<composition::MediaSources> sources) {
    const Error failed = videoBackgroundRendererError(VideoBackgroundRendererError::renderFailed);
    // Checked before asset is moved into the generator, after which the pointer here no longer
    // holds it.
    if (width <= 0 || height <= 0 || !asset)
        return failed;
    composition::ImageGenerator generator(std::move(asset), nullptr, std::move(sources));
    Result<graphics::Frame> still = generator.imageAt(time, {width, height});
    if (!still)
        return still.error();
    // The blur runs before the final fit, so the radius counts in pixels of the still, not of the
    // output. A negative or non-finite radius is taken as 0.
    graphics::Frame blurred = std::move(*still);
    if (!blurred || blurred.width() <= 0 || blurred.height() <= 0)
        return failed;
    // The edge pixels extend outwards, so the blur keeps the rim as bright as the picture.
    graphics::gaussianBlur(blurred, static_cast<float>(std::isfinite(radius) ? std::max(radius, 0.0) : 0.0),
                           graphics::EdgeMode::kClamp);
    graphics::Frame output = graphics::aspectFill(blurred, width, height);
    if (!output)
        return failed;
    return output;
}

}  // namespace glimra::render
