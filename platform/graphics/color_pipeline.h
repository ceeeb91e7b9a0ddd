#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/graphics/pixel_types.h"

namespace glimra::graphics {

// A 4x5 matrix on straight linear RGBA: out[i] = sum(m[i][j] * in[j]) + m[i][4].
struct ColorMatrix {
    std::array<std::array<float, 5>, 4> m{{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}}};
};

// A curve through control points on sRGB-encoded values in [0, 1]. Monotone cubic interpolation
// never overshoots between points (monotone points give a monotone curve); outside the first and
// last point the curve is flat. A pipeline bakes curves into lookup tables over linear input.
class ToneCurve {
public:
    struct Point {
        float x = 0.0f;
        float y = 0.0f;
    };

    ToneCurve();  // identity
    // Points are sorted by x; non-finite points are dropped, later duplicates of an x win, and fewer
    // than two usable points give the identity.
    explicit ToneCurve(std::vector<Point> points);

    bool isIdentity() const { return identity_; }
    // The curve on encoded values; x is clamped to [0, 1].
    float evaluate(float x) const;

private:
    std::vector<Point> points_;
    std::vector<float> slopes_;  // tangent at each point
    bool identity_ = true;
};

// A master curve applied first, then one per channel.
struct ToneCurves {
    ToneCurve master;
    ToneCurve red;
    ToneCurve green;
    ToneCurve blue;
};

// A colour lookup cube: size^3 RGB entries in sRGB-encoded values, red index fastest, then green,
// then blue. Interpolated trilinearly. Copies share the data.
class ColorCube {
public:
    static constexpr int kMinSize = 2;
    static constexpr int kMaxSize = 64;

    // Null when size is out of range, the entry count is not size^3 * 3 or an entry is not finite.
    static std::optional<ColorCube> create(int size, std::vector<float> rgb);
    static ColorCube identity(int size);

    int size() const { return size_; }
    // Straight sRGB-encoded colour in, out; input clamped to [0, 1].
    void lookup(const float in[3], float out[3]) const;
    // Looks up count premultiplied frame pixels in place, mixing the result in by strength: the
    // path for a cube applied on its own, which needs no trip through linear light.
    void applyToPixels(uint32_t* pixels, int count, float strength) const;

private:
    ColorCube(int size, std::shared_ptr<const std::vector<float>> data) : size_(size), data_(std::move(data)) {}
    int size_ = 0;
    std::shared_ptr<const std::vector<float>> data_;
};

// A chain of per-pixel colour operations run in one pass over the pixels, in the order added. Each
// stage works on straight (unpremultiplied) linear RGBA. Parameters at their neutral value, and
// NaN parameters, add no stage, so a neutral chain leaves frames untouched; infinite parameters
// are clamped to the documented ranges.
class ColorPipeline {
public:
    ColorPipeline& matrix(const ColorMatrix& matrix);
    // Multiplies linear light by 2^ev; ev in [-20, 20].
    ColorPipeline& exposure(float ev);
    // brightness adds to linear light (in [-1, 1], 0 neutral); contrast is a power curve pivoting on
    // linear mid-grey 0.18 (in [0, 4], 1 neutral); saturation mixes with Rec. 709 luminance (in [0, 4],
    // 1 neutral).
    ColorPipeline& brightnessContrastSaturation(float brightness, float contrast, float saturation);
    // Warms (temperature > 0) or cools, and pushes to magenta (tint > 0) or green, by channel gains
    // that keep the luminance of white; both in [-1, 1], 0 neutral.
    ColorPipeline& temperatureTint(float temperature, float tint);
    // Lifts (> 0) or deepens (< 0) shadows and highlights through a curve on perceptual lightness that
    // keeps black and white fixed and stays monotone; both in [-1, 1], 0 neutral. Hue is kept.
    ColorPipeline& highlightsShadows(float highlights, float shadows);
    // Saturation that acts more on less saturated colours; in [-1, 1], 0 neutral.
    ColorPipeline& vibrance(float amount);
    // Raises linear values to the power gamma; in [0.01, 100], 1 neutral.
    ColorPipeline& gamma(float gamma);
    ColorPipeline& toneCurves(const ToneCurves& curves);
    // Looks the sRGB-encoded colour up in the cube and mixes the result in by strength (in [0, 1]).
    ColorPipeline& colorCube(const ColorCube& cube, float strength = 1.0f);
    // Clamps each straight linear channel (alpha included) to [low, high].
    ColorPipeline& clamp(std::array<float, 4> low, std::array<float, 4> high);
    // A step of the caller's own: fn(rgba, count) maps count straight linear RGBA pixels in place. It
    // may look at nothing but the pixels it is given, and runs on several threads at once.
    ColorPipeline& custom(std::function<void(float* rgba, int count)> fn);

    bool empty() const { return stages_.empty(); }
    // The gains of red, green and blue when the chain is one stage that only scales those channels
    // (alpha kept as it is), so that a caller may fold it into a pass of its own; otherwise none.
    std::optional<std::array<float, 3>> channelGains() const;
    // Applies every stage to count straight linear RGBA pixels in place.
    void applyToRow(float* rgba, int count) const;
    // Applies the chain to every pixel of the frame, in place (after makeWritable).
    void apply(Frame& frame) const;

    struct MatrixStage {
        ColorMatrix matrix;
    };
    struct ScaleStage {
        float gain[3];
    };
    struct BcsStage {
        float brightness, contrast, saturation;
    };
    struct HighlightsShadowsStage {
        float highlights, shadows;
    };
    struct VibranceStage {
        float amount;
    };
    struct GammaStage {
        float gamma;
    };
    struct CurveStage {
        std::shared_ptr<const std::array<std::vector<float>, 3>> tables;
    };
    struct CubeStage {
        ColorCube cube;
        float strength;
    };
    struct ClampStage {
        std::array<float, 4> low, high;
    };
    struct CustomStage {
        std::shared_ptr<const std::function<void(float*, int)>> fn;
    };
    using Stage = std::variant<MatrixStage, ScaleStage, BcsStage, HighlightsShadowsStage, VibranceStage, GammaStage,
                               CurveStage, CubeStage, ClampStage, CustomStage>;

private:
    std::vector<Stage> stages_;
};

}  // namespace glimra::graphics
