#include "Glimra/render/recipe_renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "Glimra/render/grain_noise.h"
#include "Glimra/render/locked_lru_cache.h"
#include "platform/graphics/color_space.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/parallel.h"

namespace glimra::render {

namespace {

using graphics::ColorPipeline;
using graphics::Frame;

// White balance: 3000 K of difference between the neutrals, or 50 tint units, is 0.3 of the
// library's temperature or tint range.
constexpr double kTemperaturePerKelvin = 0.3 / 3000;
constexpr double kTintPerUnit = 0.3 / 50;

// --- The table: each named stage onto the graphics library ----------------------------------------

// Per-pixel stages join a pipeline.
void addStage(ColorPipeline& p, const ToneCurveStage& s) {
    std::vector<graphics::ToneCurve::Point> points;
    for (const auto& point : s.points)
        points.push_back({point[0], point[1]});
    graphics::ToneCurves curves;
    curves.master = graphics::ToneCurve(std::move(points));
    p.toneCurves(curves);
}
void addStage(ColorPipeline& p, const ExposureStage& s) {
    p.exposure(s.ev);
}
void addStage(ColorPipeline& p, const ColorControlsStage& s) {
    p.brightnessContrastSaturation(s.brightness, s.contrast, s.saturation);
}
void addStage(ColorPipeline& p, const TemperatureTintStage& s) {
    p.temperatureTint(static_cast<float>((s.neutral[0] - s.targetNeutral[0]) * kTemperaturePerKelvin),
                      static_cast<float>((s.targetNeutral[1] - s.neutral[1]) * kTintPerUnit));
}
void addStage(ColorPipeline& p, const HighlightShadowStage& s) {
    p.highlightsShadows(s.highlightAmount - 1, s.shadowAmount);
}
void addStage(ColorPipeline& p, const VibranceStage& s) {
    p.vibrance(s.amount);
}
void addStage(ColorPipeline& p, const GammaStage& s) {
    p.gamma(s.power);
}
void addStage(ColorPipeline& p, const ColorMatrixStage& s) {
    graphics::ColorMatrix matrix;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            matrix.m[i][j] = static_cast<float>(s.rows[i][j]);
        matrix.m[i][4] = static_cast<float>(s.bias[i]);
    }
    p.matrix(matrix);
}
void addStage(ColorPipeline& p, const ColorCubeStage& s) {
    p.colorCube(s.cube, s.amount);
}
template <typename S>
void addStage(ColorPipeline&, const S&) {}  // spatial stages never reach a pipeline

// Spatial and compound stages work on the frame.
void applyStage(Frame& f, const UnsharpMaskStage& s) {
    graphics::unsharpMask(f, static_cast<float>(s.radius), s.intensity);
}
void applyStage(Frame& f, const BloomStage& s) {
    graphics::BloomParams params;
    params.sigma = static_cast<float>(s.radius);
    params.intensity = s.intensity;
    graphics::applyBloom(f, params);
}
void applyStage(Frame& f, const CropStage& s) {
    f = graphics::crop(f, static_cast<int>(std::floor(s.rect.x)), static_cast<int>(std::floor(s.rect.y)),
                       static_cast<int>(std::ceil(s.rect.width)), static_cast<int>(std::ceil(s.rect.height)));
}
void applyStage(Frame& f, const HighlightGlowStage& s) {
    Frame glow = f.clone();
    ColorPipeline pipeline;
    pipeline.exposure(static_cast<float>(s.exposureDown)).clamp({0, 0, 0, 0}, {1, 1, 1, 1});
    pipeline.exposure(static_cast<float>(s.exposureUp));
    if (s.tint)
        addStage(pipeline,
                 ColorMatrixStage{
                     {{{(*s.tint)[0], 0, 0, 0}, {0, (*s.tint)[1], 0, 0}, {0, 0, (*s.tint)[2], 0}, {0, 0, 0, 1}}}});
    pipeline.apply(glow);
    graphics::gaussianBlur(glow, static_cast<float>(s.blurRadius), graphics::EdgeMode::kTransparent);
    graphics::blend(f, glow, graphics::BlendMode::kAddition, s.opacity);
}
void applyStage(Frame& f, const VignetteStage& s) {
    // The library measures distance from the centre in units of the half diagonal.
    const double halfDiagonal = 0.5 * std::hypot(f.width(), f.height());
    const float radius = halfDiagonal > 0 ? static_cast<float>(s.radius / halfDiagonal) : 0.5f;
    graphics::applyVignette(f, std::min(s.intensity, 1.0f), radius, std::max(s.falloff, 0.05f));
}
void applyStage(Frame& f, const SharpenLuminanceStage& s) {
    graphics::sharpenLuminance(f, static_cast<float>(s.radius), s.sharpness);
}
void applyStage(Frame& f, const GrainStage& s) {
    const Frame noise = s.texture ? s.texture : makeGrainNoise(f.width(), f.height(), s.contrast);
    graphics::blend(f, noise, graphics::BlendMode::kSourceOver, s.opacity);
}
template <typename S>
void applyStage(Frame&, const S&) {}  // per-pixel stages run through a pipeline

// --- Baking runs of per-pixel stages --------------------------------------------------------------

void appendNumber(std::string& key, double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%a,", v);
    key += text;
}

struct KeyWriter {
    std::string& key;
    void operator()(const ToneCurveStage& s) {
        key += "T";
        for (const auto& p : s.points)
            appendNumber(key, p[0]), appendNumber(key, p[1]);
    }
    void operator()(const ExposureStage& s) { key += "E", appendNumber(key, s.ev); }
    void operator()(const ColorControlsStage& s) {
        key += "C", appendNumber(key, s.brightness), appendNumber(key, s.contrast), appendNumber(key, s.saturation);
    }
    void operator()(const TemperatureTintStage& s) {
        key += "W";
        for (double v : {s.neutral[0], s.neutral[1], s.targetNeutral[0], s.targetNeutral[1]})
            appendNumber(key, v);
    }
    void operator()(const HighlightShadowStage& s) {
        key += "H", appendNumber(key, s.highlightAmount), appendNumber(key, s.shadowAmount);
    }
    void operator()(const VibranceStage& s) { key += "V", appendNumber(key, s.amount); }
    void operator()(const GammaStage& s) { key += "G", appendNumber(key, s.power); }
    void operator()(const ColorMatrixStage& s) {
        key += "M";
        for (const auto& row : s.rows)
            for (double v : row)
                appendNumber(key, v);
        for (double v : s.bias)
            appendNumber(key, v);
    }
    void operator()(const HighlightCompressionStage& s) {
        key += "K";
        for (float v : {s.maskContrast, s.maskBrightness, s.maskOpacity, s.compressedContrast, s.compressedSaturation,
                        s.vibrance})
            appendNumber(key, v);
    }
    void operator()(const ColorCubeStage& s) {
        key += "L" + s.name + "/" + std::to_string(s.dimension) + "/";
        appendNumber(key, s.amount);
    }
    template <typename S>
    void operator()(const S&) {}
};

// A cube can stand for stages that map colour alone; a matrix that touches alpha cannot.
bool bakeable(const RecipeStage& stage) {
    if (const auto* m = std::get_if<ColorMatrixStage>(&stage)) {
        return m->rows[3] == ColorMatrixStage{}.rows[3] && m->bias[3] == 0 && m->rows[0][3] == 0 &&
               m->rows[1][3] == 0 && m->rows[2][3] == 0;
    }
    return true;
}

// Baked runs by key; nothing for a run whose cube did not stand for it. Never destroyed: render
// threads may outlive statics.
struct BakeCache {
    LockedLruCache<std::string, std::optional<graphics::ColorCube>> cubes{kBakeCacheEntries};
    std::atomic<size_t> bakes{0};
};

BakeCache& bakeCache() {
    static auto* instance = new BakeCache;
    return *instance;
}

// The sRGB curve continued past 0 and 1 (mirrored below 0), so that a cube can hold colours outside
// the range smoothly: clipping them before interpolating would bend the result near the edges.
float extendedSrgb(float linear) {
    const float magnitude = std::abs(linear);
    const float encoded =
        magnitude <= 0.0031308f ? 12.92f * magnitude : 1.055f * std::pow(magnitude, 1 / 2.4f) - 0.055f;
    return std::isfinite(encoded) ? std::copysign(encoded, linear) : 0.0f;
}

std::optional<graphics::ColorCube> bakePipeline(const ColorPipeline& pipeline) {
    constexpr int n = kBakeCubeSize;
    std::vector<float> rgb(static_cast<size_t>(n) * n * n * 3);
    graphics::parallelFor(n, 1, [&](int begin, int end) {
        std::vector<float> row(4 * n);
        for (int k = begin; k < end; ++k) {
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < n; ++i) {
                    row[4 * i] = graphics::srgbToLinear(static_cast<float>(i) / (n - 1));
                    row[4 * i + 1] = graphics::srgbToLinear(static_cast<float>(j) / (n - 1));
                    row[4 * i + 2] = graphics::srgbToLinear(static_cast<float>(k) / (n - 1));
                    row[4 * i + 3] = 1;
                }
                pipeline.applyToRow(row.data(), n);
                float* out = rgb.data() + (static_cast<size_t>(k) * n + j) * n * 3;
                for (int i = 0; i < n; ++i)
                    for (int c = 0; c < 3; ++c)
                        out[3 * i + c] = extendedSrgb(std::clamp(row[4 * i + c], -4.0f, 4.0f));
            }
        }
    });
    return graphics::ColorCube::create(n, std::move(rgb));
}

// Opaque colours on two interleaved lattices (every 17th code and the codes halfway between), where
// a cube's interpolation is furthest from its grid points.
const Frame& validationFrame() {
    static const Frame frame = [] {
        Frame f = Frame::allocate(128, 64);
        int index = 0;
        for (int offset : {0, 8}) {
            for (int b = 0; b < 16; ++b)
                for (int g = 0; g < 16; ++g)
                    for (int r = 0; r < 16; ++r, ++index) {
                        const uint32_t code[3] = {static_cast<uint32_t>(std::min(255, 17 * r + offset)),
                                                  static_cast<uint32_t>(std::min(255, 17 * g + offset)),
                                                  static_cast<uint32_t>(std::min(255, 17 * b + offset))};
                        f.row(index / 128)[index % 128] = 0xFF000000u | code[0] << 16 | code[1] << 8 | code[2];
                    }
        }
        return f;
    }();
    return frame;
}

// True when the cube gives every validation colour within kBakeTolerance codes of the pipeline.
bool standsFor(const graphics::ColorCube& cube, const ColorPipeline& pipeline) {
    Frame direct = validationFrame().clone();
    Frame baked = validationFrame().clone();
    pipeline.apply(direct);
    graphics::applyColorCube(baked, cube, 1.0f);
    for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x) {
            const uint32_t a = direct.pixel(x, y), b = baked.pixel(x, y);
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
                if (std::abs(d) > kBakeTolerance)
                    return false;
            }
        }
    return true;
}

// The baked cube of a run, or nothing when the run cannot be baked faithfully (remembered too).
std::optional<graphics::ColorCube> bakedCube(const std::string& key, const ColorPipeline& pipeline) {
    BakeCache& cache = bakeCache();
    if (auto cached = cache.cubes.find(key))
        return *cached;
    std::optional<graphics::ColorCube> cube = bakePipeline(pipeline);
    if (cube && !standsFor(*cube, pipeline))
        cube.reset();
    cache.bakes.fetch_add(1, std::memory_order_relaxed);
    cache.cubes.store(key, cube);
    return cube;
}

// Runs the per-pixel stages [begin, end) (identity stages already dropped) in one pass.
void renderPerPixelRun(const std::vector<const RecipeStage*>& run, Frame& frame, const RecipeRenderOptions& options) {
    ColorPipeline pipeline;
    for (const RecipeStage* stage : run)
        std::visit([&](const auto& s) { addStage(pipeline, s); }, *stage);
    if (pipeline.empty())
        return;
    const bool singleCube = run.size() == 1 && std::holds_alternative<ColorCubeStage>(*run.front());
    const bool large = static_cast<int64_t>(frame.width()) * frame.height() >= kBakeMinimumPixels;
    const bool canBake = std::all_of(run.begin(), run.end(), [](const RecipeStage* s) { return bakeable(*s); });
    if (options.allowBaking && large && !singleCube && canBake) {
        std::string key;
        for (const RecipeStage* stage : run)
            std::visit(KeyWriter{key}, *stage);
        if (std::optional<graphics::ColorCube> cube = bakedCube(key, pipeline)) {
            graphics::applyColorCube(frame, *cube, 1.0f);
            return;
        }
    }
    pipeline.apply(frame);
}

}  // namespace

void renderRecipe(const ImageRecipe& recipe, Frame& frame, RecipeRenderOptions options) {
    if (!frame)
        return;
    std::vector<const RecipeStage*> run;
    const auto flush = [&] {
        if (!run.empty())
            renderPerPixelRun(run, frame, options);
        run.clear();
    };
    for (const RecipeStage& stage : recipe.stages) {
        if (isIdentityStage(stage, frame.width(), frame.height()))
            continue;
        if (isPerPixelStage(stage)) {
            run.push_back(&stage);
            continue;
        }
        flush();
        std::visit([&](const auto& s) { applyStage(frame, s); }, stage);
    }
    flush();
}

size_t bakedCubeCount() {
    return bakeCache().bakes.load();
}

}  // namespace glimra::render
