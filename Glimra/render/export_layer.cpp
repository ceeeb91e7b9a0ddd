/*
 * Turns a time on the export timeline into the value of an animated property, and builds, measures
 * and searches the layers that hold such properties. Animated::at asks sampleAnimation about its
 * animations from the last added to the first; the first answer wins, and blendValue mixes the two
 * values it names. sampleAnimation sees only the number of values, never the values, so one
 * function serves numbers, points and colour lists. Nothing is kept between calls, so times can be
 * asked for in any order.
 */
#include "Glimra/render/export_layer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace glimra::render {
namespace {

// The cubic Bézier from (0, 0) to (1, 1) with control points (x1, y1) and (x2, y2), read as y over x.
double bezierEase(double u, double x1, double y1, double x2, double y2) {
    auto along = [](double s, double p1, double p2) {
        const double r = 1 - s;
        return 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s;
    };
    // Bisects for the curve parameter whose x is u, which needs x to rise along the curve (x1 and
    // x2 within 0 to 1). The y there is the result: easeOut turns u = 0.5 into about 0.68.
    double lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (along(mid, x1, x2) < u ? lo : hi) = mid;
    }
    return along((lo + hi) / 2, y1, y2);
}

double paced(TimingFunction timing, double u) {
    switch (timing) {
        case TimingFunction::easeOut:
            return bezierEase(u, 0.0, 0.0, 0.58, 1.0);
        case TimingFunction::linear:
            break;
    }
    return u;
}

// Tests a layer before its sublayers. The pointer returned points into the tree itself, so it
// lasts only while the sublayer vectors on its path stay unchanged.
template <typename Visit>
const Layer* findFirst(const Layer& layer, const Visit& matches) {
    if (matches(layer))
        return &layer;
    for (const Layer& sub : layer.sublayers) {
        if (const Layer* found = findFirst(sub, matches))
            return found;
    }
    return nullptr;
}

}  // namespace

double blendValue(double a, double b, double f) {
    return a + (b - a) * f;
}

graphics::PointF blendValue(graphics::PointF a, graphics::PointF b, double f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

std::vector<graphics::Color> blendValue(const std::vector<graphics::Color>& a, const std::vector<graphics::Color>& b,
                                        double f) {
    const auto ff = static_cast<float>(f);
    std::vector<graphics::Color> out(std::min(a.size(), b.size()));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = {a[i].r + (b[i].r - a[i].r) * ff, a[i].g + (b[i].g - a[i].g) * ff, a[i].b + (b[i].b - a[i].b) * ff,
                  a[i].a + (b[i].a - a[i].a) * ff};
    return out;
}

std::optional<AnimationSample> sampleAnimation(size_t valueCount, const std::vector<double>& keyTimes, double beginTime,
                                               double duration, bool repeatsForever, CalculationMode calculation,
                                               TimingFunction timing, FillMode fill, double t) {
    if (valueCount == 0 || !std::isfinite(t) || !std::isfinite(beginTime) || !std::isfinite(duration))
        return std::nullopt;
    const size_t last = valueCount - 1;
    const bool holdsBefore = fill == FillMode::backwards || fill == FillMode::both;
    const bool holdsAfter = fill == FillMode::forwards || fill == FillMode::both;
    const double local = t - beginTime;
    if (local < 0)
        return holdsBefore ? std::optional<AnimationSample>(AnimationSample{0, 0, 0}) : std::nullopt;
    // A duration of 0 or less ends here even when repeating, which keeps the divisions by duration
    // below valid.
    if (duration <= 0 || (!repeatsForever && local >= duration))
        return holdsAfter ? std::optional<AnimationSample>(AnimationSample{last, last, 0}) : std::nullopt;
    // With beginTime 2 and duration 8, a repeating animation at t = 13 has local 11, is 3 seconds
    // into its second play, and gives 0.375 before pacing.
    const double u = paced(timing, repeatsForever ? std::fmod(local, duration) / duration : local / duration);
    // A single value has no neighbour to blend with, and even spacing would divide by last, which
    // is 0.
    if (last == 0)
        return AnimationSample{0, 0, 0};
    // A key time list of the wrong length is ignored in favour of even spacing, so keyAt never
    // reads past its end.
    const bool keyed = keyTimes.size() == valueCount;
    auto keyAt = [&](size_t i) { return keyed ? keyTimes[i] : static_cast<double>(i) / static_cast<double>(last); };
    if (!(u > keyAt(0)))
        return AnimationSample{0, 0, 0};
    // The first key time above u (key times rise, so a binary search finds it).
    size_t lo = 1, hi = valueCount;
    // For key times 0, 0.2, 1 and u = 0.5 this ends at lo = 2, so values 1 and 2 are blended with
    // fraction 0.3 / 0.8 = 0.375. Where key times are equal, the search passes them all and the
    // value jumps.
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (u < keyAt(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    // Reached when the last key time is below 1: the last value holds for the rest of the play.
    if (lo == valueCount)
        return AnimationSample{last, last, 0};
    const size_t i = lo - 1;
    if (calculation == CalculationMode::discrete)
        return AnimationSample{i, i, 0};
    const double span = keyAt(lo) - keyAt(i);
    return AnimationSample{i, lo, span > 0 ? (u - keyAt(i)) / span : 1.0};
}

Layer Layer::make(std::string name, const graphics::RectF& frame, Content content) {
    Layer layer;
    layer.name = std::move(name);
    layer.setFrame(frame);
    layer.content = std::move(content);
    return layer;
}

graphics::RectF Layer::frame() const {
    return {position.value.x - width / 2, position.value.y - height / 2, width, height};
}

// Position is the centre, so (10, 20, 100, 50) stores (60, 45). Animations already on position are
// kept and still override this value while they show.
void Layer::setFrame(const graphics::RectF& frame) {
    width = frame.width;
    height = frame.height;
    position.value = {frame.x + frame.width / 2, frame.y + frame.height / 2};
}

bool Layer::isAnimated() const {
    if (position.isAnimated() || opacity.isAnimated() || scale.isAnimated())
        return true;
    if (as<EmitterContent>() || as<VideoContent>())
        return true;
    if (const GradientContent* gradient = as<GradientContent>()) {
        if (gradient->colors.isAnimated() || gradient->startPoint.isAnimated() || gradient->endPoint.isAnimated())
            return true;
    }
    return std::any_of(sublayers.begin(), sublayers.end(), [](const Layer& sub) { return sub.isAnimated(); });
}

const Layer* LayerTree::videoLayer() const {
    return findFirst(root, [](const Layer& layer) { return layer.as<VideoContent>() != nullptr; });
}

// std::as_const picks the const overload; without it this would call itself without end. Casting
// const away is valid because this tree is not const here.
Layer* LayerTree::videoLayer() {
    return const_cast<Layer*>(std::as_const(*this).videoLayer());
}

}  // namespace glimra::render
