/*
 * Builds the layer tree of the pointer highlight from recorded events. Usable events are first
 * scaled to output pixels. A copy sorted by time drives the glow's position animation, while the
 * list in its original order yields the ripples. The glow goes into the container first, so the
 * rings lie above it.
 */
#include "Glimra/render/cursor_highlight_layers.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Glimra/render/compositor_colors.h"

namespace glimra::render {
namespace {

using EventType = model::CursorEvent::EventType;

// One usable event in output pixels; clicks marks those that get a ripple.
struct Point {
    double time = 0;
    graphics::PointF at;
    bool clicks = false;
};

// A NaN time would also break the ordering that the sort by time relies on.
bool usable(const model::CursorEvent& event) {
    return std::isfinite(event.timestamp) && std::isfinite(event.position.x) && std::isfinite(event.position.y);
}

Layer makeGlow(const model::CursorHighlightConfig& config, const std::vector<Point>& path, double duration) {
    // A negative or non-finite radius becomes 0, which leaves a glow of no size.
    const double r = std::isfinite(config.glowRadius) ? std::max(config.glowRadius, 0.0) : 0.0;
    const graphics::Color color = colorFromHex(config.glowColor);
    const float opacity = static_cast<float>(std::clamp(config.glowOpacity, 0.0, 1.0));
    // The square is centred on the first point, and a corner radius of half its side makes it a
    // circle.
    Layer glow = Layer::make("glow", {path.front().at.x - r, path.front().at.y - r, 2 * r, 2 * r});
    glow.cornerRadius = r;
    glow.backgroundColor = graphics::Color{color.r, color.g, color.b, opacity};
    LayerShadow shadow;
    shadow.color = color;
    shadow.radius = r;
    shadow.opacity = opacity;
    glow.shadow = shadow;
    Animation<graphics::PointF> follow;
    follow.key = "cursorPosition";
    follow.duration = duration;
    follow.fill = FillMode::both;
    for (const Point& p : path) {
        follow.values.push_back(p.at);
        // Key times are fractions of the duration: an event at 2.5 s of 10 s gets 0.25. Events
        // before 0 or after the end collapse onto 0 or 1. The caller has already ruled out a
        // duration of zero.
        follow.keyTimes.push_back(std::clamp(p.time / duration, 0.0, 1.0));
    }
    glow.position.animations.push_back(std::move(follow));
    return glow;
}

}  // namespace

std::optional<Layer> addCursorHighlightLayers(const std::vector<model::CursorEvent>& events,
                                              const model::CursorHighlightConfig& config, double width, double height,
                                              double duration) {
    // Written as !(duration > 0) so that NaN is refused as well.
    if (!config.enabled || events.empty() || !(duration > 0) || !std::isfinite(duration))
        return std::nullopt;
    std::vector<Point> points;
    for (const model::CursorEvent& event : events) {
        if (usable(event))
            points.push_back({event.timestamp,
                              {width * event.position.x, height * event.position.y},
                              event.type == EventType::click || event.type == EventType::doubleClick});
    }
    if (points.empty())
        return std::nullopt;
    // The copy leaves points in event order, which decides how the ripples stack.
    std::vector<Point> path = points;
    std::stable_sort(path.begin(), path.end(), [](const Point& a, const Point& b) { return a.time < b.time; });
    Layer container = Layer::make("cursorHighlight", {0, 0, width, height});
    container.sublayers.push_back(makeGlow(config, path, duration));
    if (config.clickRippleEnabled) {
        const graphics::Color color = colorFromHex(config.clickRippleColor);
        for (const Point& p : points) {
            if (p.clicks)
                container.sublayers.push_back(makeClickRippleLayer(color, p.at, p.time, config.clickRippleMaxRadius));
        }
    }
    return container;
}

Layer makeClickRippleLayer(graphics::Color color, graphics::PointF position, double beginTime, double maxRadius) {
    const double r = maxRadius;
    ShapeContent ring;
    ring.ellipses.push_back({0, 0, 2 * r, 2 * r});
    ring.strokeColor = graphics::Color{color.r, color.g, color.b, 0.8f};
    ring.lineWidth = 2.5;
    Layer ripple = Layer::make("ripple", {position.x - r, position.y - r, 2 * r, 2 * r}, std::move(ring));
    // The resting opacity is 0, and the flash below starts and ends at 0 and holds those values
    // outside its run, so the ring shows only during the flash.
    ripple.opacity = 0.0;
    Animation<double> grow;
    grow.key = "rippleScale";
    // With a maxRadius of 40 the ring starts at radius 8.
    grow.values = {0.2, 1.0};
    grow.beginTime = beginTime;
    grow.duration = 0.5;
    grow.timing = TimingFunction::easeOut;
    grow.fill = FillMode::both;
    ripple.scale.animations.push_back(std::move(grow));
    Animation<double> flash;
    flash.key = "rippleOpacity";
    flash.values = {0.0, 0.8, 0.0};
    flash.keyTimes = {0, 0.3, 1.0};
    flash.beginTime = beginTime;
    flash.duration = 0.5;
    flash.fill = FillMode::both;
    ripple.opacity.animations.push_back(std::move(flash));
    return ripple;
}

}  // namespace glimra::render
