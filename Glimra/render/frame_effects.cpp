#include "Glimra/render/frame_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "Glimra/render/bottom_up.h"
#include "Glimra/render/compositor_colors.h"
#include "Glimra/render/locked_lru_cache.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"
#include "platform/graphics/wide_vectors.h"

namespace glimra::render {
namespace {

using graphics::Color;
using graphics::Frame;
using model::EffectSegment;

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr int kRowsPerBand = 16;
// The grain is the same fixed noise on every frame, one pattern per colour channel.
constexpr uint32_t kGrainSeeds[3] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u};
// How many sizes and strengths of grain keep their codes (a preview and an export at once, and a
// change of strength).
constexpr size_t kGrainCodeSizes = 4;

bool finite(double v) {
    return std::isfinite(v);
}

// The strength is in pixels of a picture 1080 high (on its shorter side), so that the preview's
// canvas and an export of any size blur alike.
constexpr float kBlurReferenceSide = 1080;

Frame blurred(Frame picture, float intensity) {
    const float strength = std::isnan(intensity) ? 0.0f : std::clamp(intensity, 0.0f, 100.0f);
    const float side = float(std::min(picture.width(), picture.height()));
    const float sigma = strength * side / kBlurReferenceSide;
    if (sigma > 0)
        graphics::gaussianBlur(picture, sigma, graphics::EdgeMode::kClamp);
    return picture;
}

// The keyframes are read at the composition time, their own time scale (the editor carries them
// along when the segment moves or changes length). The window is in the picture's unit square with
// y counted from the bottom edge, like every other position of the frame effects.
Frame zoomed(Frame picture, const EffectSegment& segment, double t) {
    if (segment.zoomKeyframes.empty())
        return picture;
    const model::ZoomPanEffect effect{.keyframes = segment.zoomKeyframes,
                                      .easing = model::ZoomPanEffect::EasingType::easeInOut};
    const model::Rect window = effect.zoomRect(t);
    const double w = picture.width(), h = picture.height();
    const graphics::RectF crop = fromBottomUp(
        graphics::RectF{window.origin.x * w, window.origin.y * h, window.size.width * w, window.size.height * h}, h);
    const double cx = crop.x, cy = crop.y, cw = crop.width, ch = crop.height;
    if (!finite(cx) || !finite(cy) || !(cw > 0) || !(ch > 0) || !finite(cw) || !finite(ch))
        return picture;
    const double sx = w / cw, sy = h / ch;
    const graphics::AffineTransform fill{sx, 0, 0, sy, -cx * sx, -cy * sy};
    return graphics::transform(picture, fill, picture.width(), picture.height(), graphics::EdgeMode::kClamp);
}

Frame shaken(Frame picture, const EffectSegment& segment, double rel) {
    const double u = rel * segment.shakeFrequency;
    const graphics::PointF offset = offsetFromBottomUp(
        {std::sin(kTwoPi * u) * segment.shakeIntensity, std::cos(kTwoPi * 1.3 * u) * segment.shakeIntensity});
    if (!finite(offset.x) || !finite(offset.y) || (offset.x == 0 && offset.y == 0))
        return picture;
    return graphics::translate(picture, offset.x, offset.y, graphics::EdgeMode::kTransparent);
}

// One band of an eighth of the frame height, counted from the bottom, moved to the right.
Frame glitched(Frame picture, const EffectSegment& segment, double rel) {
    const double s = std::sin(kTwoPi * rel * segment.glitchFrequency);
    const double shift = s * segment.glitchIntensity * 20;
    if (!(s > 0) || !finite(shift))
        return picture;
    const double h = picture.height() / 8.0;
    const double steps = std::trunc(rel * 13.7);
    if (!finite(steps))
        return picture;
    const int k = static_cast<int>(std::fmod(std::fmod(steps, 8.0) + 8.0, 8.0));
    const graphics::RectF band =
        fromBottomUp(graphics::RectF{0, k * h, static_cast<double>(picture.width()), h}, picture.height());
    const int top = static_cast<int>(std::lround(band.y));
    const int bottom = static_cast<int>(std::lround(band.y + band.height));
    if (bottom <= top)
        return picture;
    const Frame cut = graphics::crop(picture, 0, top, picture.width(), bottom - top);
    const Frame moved = graphics::translate(cut, shift, 0, graphics::EdgeMode::kTransparent);
    graphics::blend(picture, moved, graphics::BlendMode::kSourceOver, 1.0f, 0, top);
    return picture;
}

Frame vignetted(Frame picture, const EffectSegment& segment) {
    const float intensity = segment.vignetteIntensity, radius = segment.vignetteRadius;
    if (!finite(intensity) || !finite(radius) || intensity == 0)
        return picture;
    graphics::applyVignette(picture, std::clamp(intensity, -1.0f, 1.0f), std::clamp(radius, 0.0f, 2.0f) / 2, 0.5f);
    return picture;
}

// The grain's alpha codes for a width x height picture at strength g: round(min(1, g times the sum
// of three noise channels) * 255), row after row. The noise is fixed, so the codes are made once
// per size and strength and shared by every frame (and every thread) that needs them.
using GrainCodes = std::shared_ptr<const std::vector<uint8_t>>;

GrainCodes grainCodes(int width, int height, float g) {
    struct Key {
        int width = 0;
        int height = 0;
        float g = 0;
        bool operator==(const Key&) const = default;
    };
    // Never destroyed: render threads may outlive statics.
    static auto* cache = new LockedLruCache<Key, GrainCodes>(kGrainCodeSizes);
    const Key key{width, height, g};
    if (std::optional<GrainCodes> found = cache->find(key))
        return *found;
    auto codes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width) * static_cast<size_t>(height));
    graphics::parallelFor(height, kRowsPerBand, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            uint8_t* row = codes->data() + static_cast<size_t>(y) * static_cast<size_t>(width);
            for (int x = 0; x < width; ++x) {
                const float sum = graphics::hashNoise(x, y, kGrainSeeds[0]) +
                                  graphics::hashNoise(x, y, kGrainSeeds[1]) + graphics::hashNoise(x, y, kGrainSeeds[2]);
                row[x] = static_cast<uint8_t>(std::lround(std::min(1.0f, g * sum) * 255.0f));
            }
        }
    });
    cache->store(key, codes);
    return codes;
}

// Black laid over count pixels, each at its own alpha code (premultiplied source over). A code of 0
// leaves the pixel as it is: (c * 255 + 127) / 255 is c. No branches, so the loop runs in vectors.
GLIMRA_WIDE_VECTORS void layBlack(const uint8_t* alphas, uint32_t* row, int count) {
    for (int x = 0; x < count; ++x) {
        const uint32_t a = alphas[x], keep = 255 - a, p = row[x];
        const auto scaled = [keep](uint32_t c) { return (c * keep + 127) / 255; };
        const uint32_t alpha = std::min<uint32_t>(255, a + scaled(p >> 24));
        row[x] = (alpha << 24) | (scaled((p >> 16) & 0xFF) << 16) | (scaled((p >> 8) & 0xFF) << 8) | scaled(p & 0xFF);
    }
}

// Black laid over the picture with alpha g times the sum of three noise channels, saturating.
Frame grained(Frame picture, const EffectSegment& segment) {
    const float g = segment.grainIntensity * 0.3f;
    if (!(g > 0) || !finite(g))
        return picture;
    picture.makeWritable();
    const int width = picture.width();
    const GrainCodes codes = grainCodes(width, picture.height(), g);
    graphics::parallelFor(picture.height(), kRowsPerBand, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            layBlack(codes->data() + static_cast<size_t>(y) * static_cast<size_t>(width), picture.row(y), width);
        }
    });
    return picture;
}

// One channel (shift 16 red, 8 green, 0 blue) or alpha (24) of a row read at x - offset, linearly
// between neighbours, transparent outside the row.
float channelAt(const uint32_t* row, int width, double position, int shift) {
    const double left = std::floor(position);
    const double f = position - left;
    const auto at = [&](double i) -> float {
        if (i < 0 || i >= width)
            return 0.0f;
        return static_cast<float>((row[static_cast<int>(i)] >> shift) & 0xFF);
    };
    return static_cast<float>((1 - f) * at(left) + f * at(left + 1));
}

// Red moved right by the offset, blue moved left, green in place, added together.
Frame aberrated(Frame picture, const EffectSegment& segment) {
    const double o = segment.chromaticOffset;
    if (!finite(o) || std::abs(o) > 1e6)
        return picture;
    const Frame source = picture.clone();
    picture.makeWritable();
    const int width = picture.width();
    graphics::parallelFor(picture.height(), kRowsPerBand, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const uint32_t* in = source.row(y);
            uint32_t* out = picture.row(y);
            for (int x = 0; x < width; ++x) {
                const float r = channelAt(in, width, x - o, 16), b = channelAt(in, width, x + o, 0);
                const float a =
                    channelAt(in, width, x - o, 24) + static_cast<float>(in[x] >> 24) + channelAt(in, width, x + o, 24);
                auto byte = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); };
                const uint32_t alpha = byte(a);
                out[x] = (alpha << 24) | (std::min(byte(r), alpha) << 16) |
                         (std::min((in[x] >> 8) & 0xFF, alpha) << 8) | std::min(byte(b), alpha);
            }
        }
    });
    return picture;
}

// A radial glow screened over the picture; inner and outer radii in pixels.
Frame screenedGlow(Frame picture, graphics::PointF centreBottomUp, double inner, double outer, Color innerColor,
                   Color outerColor) {
    if (!finite(centreBottomUp.x) || !finite(centreBottomUp.y) || !(outer > 0) || !finite(innerColor.a))
        return picture;
    innerColor.a = std::clamp(innerColor.a, 0.0f, 1.0f);
    Frame glow = Frame::allocate(picture.width(), picture.height());
    if (!glow)
        return picture;
    const graphics::RadialGradient gradient{fromBottomUp(centreBottomUp, picture.height()),
                                            outer,
                                            {{static_cast<float>(inner / outer), innerColor}, {1.0f, outerColor}}};
    graphics::fillGradient(glow, gradient);
    graphics::blend(picture, glow, graphics::BlendMode::kScreen);
    return picture;
}

// A plane of the colour at alpha laid over the picture.
Frame coloured(Frame picture, Color color, double alpha) {
    if (!(alpha > 0.01))
        return picture;
    color.a = 1.0f;
    Frame plane = Frame::allocate(picture.width(), picture.height());
    if (!plane)
        return picture;
    graphics::fillColor(plane, color);
    graphics::blend(picture, plane, graphics::BlendMode::kSourceOver, static_cast<float>(std::min(alpha, 1.0)));
    return picture;
}

Color colorOr(const std::string& text, Color fallback) {
    return ciColorFromHex(text).value_or(fallback);
}

}  // namespace

graphics::Frame applyFrameEffect(const EffectSegment& segment, Frame picture, double t, FilterRenderQuality) {
    if (!picture)
        return picture;
    const double rel = t - segment.startTime;
    const double q = rel / segment.duration();
    const double w = picture.width(), h = picture.height();
    switch (segment.effectType) {
        case model::EffectType::filter:
        case model::EffectType::speedRamp:
            return picture;
        case model::EffectType::blur:
            return blurred(std::move(picture), segment.blurIntensity);
        case model::EffectType::zoomPan:
            return zoomed(std::move(picture), segment, t);
        case model::EffectType::shake:
            return shaken(std::move(picture), segment, rel);
        case model::EffectType::glitch:
            return glitched(std::move(picture), segment, rel);
        case model::EffectType::vignette:
            return vignetted(std::move(picture), segment);
        case model::EffectType::grain:
            return grained(std::move(picture), segment);
        case model::EffectType::chromaticAberration:
            return aberrated(std::move(picture), segment);
        case model::EffectType::lightLeak: {
            const double u = rel * 0.5;
            return screenedGlow(std::move(picture),
                                {w * (0.3 + 0.4 * std::cos(u)), h * (0.5 + 0.3 * std::sin(1.3 * u))}, 0.2 * w, 0.8 * w,
                                {1.0f, 0.8f, 0.3f, segment.lightLeakIntensity}, {1.0f, 0.5f, 0.2f, 0.0f});
        }
        case model::EffectType::lensFlare:
            return screenedGlow(std::move(picture), {w * segment.flarePosition.x, h * segment.flarePosition.y}, 0,
                                0.4 * w, {1.0f, 1.0f, 1.0f, segment.flareIntensity}, {1.0f, 0.9f, 0.8f, 0.0f});
        case model::EffectType::flash: {
            const double f = q < 0.1 ? q / 0.1 : std::max(0.0, 1 - (q - 0.1) / 0.9);
            return coloured(std::move(picture), colorOr(segment.flashColor, {1, 1, 1, 1}), f * segment.flashIntensity);
        }
        case model::EffectType::fadeToBlack:
            return coloured(std::move(picture), colorOr(segment.fadeToColor, {0, 0, 0, 1}), std::clamp(q, 0.0, 1.0));
        case model::EffectType::colorFlash: {
            const double f = q < 0.15 ? q / 0.15 : 1 - (q - 0.15) / 0.85;
            if (!(f >= 0))
                return picture;
            return coloured(std::move(picture), colorOr(segment.colorFlashColor, {1, 0, 0, 1}), 0.7 * f);
        }
    }
    return picture;
}

}  // namespace glimra::render
