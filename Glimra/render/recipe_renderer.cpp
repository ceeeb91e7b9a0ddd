#include "Glimra/render/recipe_renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Glimra/render/grain_noise.h"
#include "Glimra/render/locked_lru_cache.h"
#include "Glimra/render/row_stream.h"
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
// The mask is the picture's grey after the mask's brightness and contrast, as coverage on encoded
// values (with the pixel's alpha) times the mask's opacity; where it covers, the compressed version
// replaces the picture; vibrance acts on the blend.
void addStage(ColorPipeline& p, const HighlightCompressionStage& s) {
    const float opacity = std::isnan(s.maskOpacity) ? 0.0f : std::clamp(s.maskOpacity, 0.0f, 1.0f);
    if (opacity > 0) {
        ColorPipeline mask;
        mask.brightnessContrastSaturation(s.maskBrightness, s.maskContrast, 0);
        ColorPipeline compressed;
        compressed.brightnessContrastSaturation(0, s.compressedContrast, s.compressedSaturation);
        p.custom([mask = std::move(mask), compressed = std::move(compressed), opacity](float* rgba, int count) {
            constexpr int kChunk = 128;
            float grey[4 * kChunk];
            float flat[4 * kChunk];
            for (int x0 = 0; x0 < count; x0 += kChunk) {
                const int n = std::min(kChunk, count - x0);
                float* px = rgba + 4 * x0;
                std::copy(px, px + 4 * n, grey);
                std::copy(px, px + 4 * n, flat);
                mask.applyToRow(grey, n);
                compressed.applyToRow(flat, n);
                for (int i = 0; i < n; ++i) {
                    const float coverage = graphics::clamp01(graphics::linearToSrgbFast(grey[4 * i])) *
                                           graphics::clamp01(px[4 * i + 3]) * opacity;
                    for (int c = 0; c < 3; ++c)
                        px[4 * i + c] += (flat[4 * i + c] - px[4 * i + c]) * coverage;
                }
            }
        });
    }
    p.vibrance(s.vibrance);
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
    detail::glowPipeline(s).apply(glow);
    graphics::gaussianBlur(glow, static_cast<float>(s.blurRadius), graphics::EdgeMode::kTransparent);
    graphics::blend(f, glow, graphics::BlendMode::kAddition, s.opacity);
}
void applyStage(Frame& f, const VignetteStage& s) {
    const detail::VignetteArguments v = detail::vignetteArguments(s, f.width(), f.height());
    graphics::applyVignette(f, v.intensity, v.radius, v.softness);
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
    LockedLruCache<std::string, std::optional<detail::PixelRun>> runs{kBakeCacheEntries};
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

// The pipeline sampled on a kBakeCubeSize lattice of sRGB-encoded colours (red fastest), as cube
// entries.
std::vector<float> bakePipeline(const ColorPipeline& pipeline) {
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
    return rgb;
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

// The largest differences, per pixel, between two frames of one size.
template <typename Visit>
void forEachDifference(const Frame& a, const Frame& b, Visit&& visit) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
            int most = 0;
            for (int shift = 0; shift < 24; shift += 8)
                most = std::max(
                    most, std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)));
            visit(x, y, most);
        }
}

// Flags the cells around every lattice point where the entries bend by more than
// kBakeMostBendCodes along an axis (second difference, in codes, of values clipped a little past
// the range): interpolation strays most there, and kinks where the pipeline clips show up so.
size_t flagBends(const std::vector<float>& rgb, detail::ExactCells& exact) {
    constexpr int n = kBakeCubeSize;
    const int cells = n - 1;
    const auto at = [&](int i, int j, int k, int c) {
        return std::clamp(rgb[((static_cast<size_t>(k) * n + j) * n + i) * 3 + c], -0.02f, 1.02f);
    };
    size_t flagged = 0;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                float bend = 0;
                for (int c = 0; c < 3; ++c) {
                    const float v = 2 * at(i, j, k, c);
                    if (i > 0 && i < cells)
                        bend = std::max(bend, std::abs(at(i - 1, j, k, c) + at(i + 1, j, k, c) - v));
                    if (j > 0 && j < cells)
                        bend = std::max(bend, std::abs(at(i, j - 1, k, c) + at(i, j + 1, k, c) - v));
                    if (k > 0 && k < cells)
                        bend = std::max(bend, std::abs(at(i, j, k - 1, c) + at(i, j, k + 1, c) - v));
                }
                if (bend * 255 <= kBakeMostBendCodes)
                    continue;
                for (int z = std::max(0, k - 1); z <= std::min(cells - 1, k); ++z)
                    for (int y = std::max(0, j - 1); y <= std::min(cells - 1, j); ++y)
                        for (int x = std::max(0, i - 1); x <= std::min(cells - 1, i); ++x) {
                            uint8_t& flag = exact.flags[(static_cast<size_t>(z) * cells + y) * cells + x];
                            flagged += flag ? 0 : 1;
                            flag = 1;
                        }
            }
    return flagged;
}

// Flags the cells whose middle the cube misses by more than kBakeMostMiddleCodes: the pipeline at
// the middle of the cell against the mean of its eight corners, which is what the cube gives there.
// Trilinear interpolation of a smooth mapping strays most around the middle of a cell.
size_t flagMiddles(const ColorPipeline& pipeline, const std::vector<float>& rgb, detail::ExactCells& exact) {
    constexpr int n = kBakeCubeSize;
    constexpr int cells = n - 1;
    std::atomic<size_t> flagged{0};
    graphics::parallelFor(cells, 1, [&](int begin, int end) {
        std::vector<float> row(4 * cells);
        const auto at = [&](int i, int j, int k, int c) {
            return graphics::clamp01(rgb[((static_cast<size_t>(k) * n + j) * n + i) * 3 + c]);
        };
        size_t found = 0;
        for (int k = begin; k < end; ++k) {
            for (int j = 0; j < cells; ++j) {
                for (int i = 0; i < cells; ++i) {
                    row[4 * i] = graphics::srgbToLinear((i + 0.5f) / (n - 1));
                    row[4 * i + 1] = graphics::srgbToLinear((j + 0.5f) / (n - 1));
                    row[4 * i + 2] = graphics::srgbToLinear((k + 0.5f) / (n - 1));
                    row[4 * i + 3] = 1;
                }
                pipeline.applyToRow(row.data(), cells);
                for (int i = 0; i < cells; ++i) {
                    float most = 0;
                    for (int c = 0; c < 3; ++c) {
                        float mean = 0;
                        for (int corner = 0; corner < 8; ++corner)
                            mean += at(i + (corner & 1), j + (corner >> 1 & 1), k + (corner >> 2), c);
                        const float exactValue =
                            graphics::clamp01(extendedSrgb(std::clamp(row[4 * i + c], -4.0f, 4.0f)));
                        most = std::max(most, std::abs(mean / 8 - exactValue));
                    }
                    if (most * 255 > kBakeMostMiddleCodes) {
                        uint8_t& flag = exact.flags[(static_cast<size_t>(k) * cells + j) * cells + i];
                        found += flag ? 0 : 1;
                        flag = 1;
                    }
                }
            }
        }
        flagged.fetch_add(found);
    });
    return flagged.load();
}

// A run baked into a cube, with the cells where the cube may stray from the run: where its entries
// bend (flagBends), and those of validation colours that still differ by more than kBakeTolerance.
// Nothing when so many cells stray that baking does not pay.
std::optional<detail::PixelRun> bakeRun(const ColorPipeline& pipeline) {
    const std::vector<float> rgb = bakePipeline(pipeline);
    std::optional<graphics::ColorCube> cube = graphics::ColorCube::create(kBakeCubeSize, rgb);
    if (!cube)
        return std::nullopt;
    detail::PixelRun run{pipeline, cube, 1.0f, nullptr};
    auto exact = std::make_shared<detail::ExactCells>(cube->size());
    size_t flagged = flagBends(rgb, *exact);
    flagged += flagMiddles(pipeline, rgb, *exact);
    Frame validDirect = validationFrame().clone();
    pipeline.apply(validDirect);
    Frame validBaked = validationFrame().clone();
    run.exactCells = exact;
    for (int y = 0; y < validBaked.height(); ++y)
        detail::applyPixelRun(run, validBaked.row(y), validBaked.width());
    forEachDifference(validDirect, validBaked, [&](int x, int y, int difference) {
        uint8_t& flag = exact->flags[exact->cellOf(validationFrame().pixel(x, y))];
        if (difference > kBakeTolerance && !flag) {
            flag = 1;
            ++flagged;
        }
    });
    if (flagged * kBakeMostExactCells > exact->flags.size())
        return std::nullopt;
    if (flagged == 0)
        run.exactCells = nullptr;
    return run;
}

// The baked cube of a run, or nothing when the run cannot be baked faithfully (remembered too).
std::optional<detail::PixelRun> bakedRun(const std::string& key, const ColorPipeline& pipeline) {
    std::optional<detail::PixelRun> run = bakeRun(pipeline);
    BakeCache& cache = bakeCache();
    cache.bakes.fetch_add(1, std::memory_order_relaxed);
    cache.runs.store(key, run);
    return run;
}

// Stages whose pass costs about as much as a cube lookup or more.
bool costly(const RecipeStage& stage) {
    if (const auto* s = std::get_if<ColorControlsStage>(&stage))
        return !std::isnan(s->contrast) && s->contrast != 1;
    return std::holds_alternative<GammaStage>(stage) || std::holds_alternative<ColorCubeStage>(stage) ||
           std::holds_alternative<HighlightCompressionStage>(stage);
}

// The run's pipeline, and the cube that stands for it where baking is allowed and pays: always on
// large frames for the whole-frame pass; in a row stream, where the pixels are already in floats,
// only for runs that cost more than a lookup.
detail::PixelRun preparePixelRun(const std::vector<const RecipeStage*>& run, const Frame& frame,
                                 const RecipeRenderOptions& options, bool streamed) {
    const bool cubeAlone = run.size() == 1 && std::holds_alternative<ColorCubeStage>(*run.front());
    const bool large = static_cast<int64_t>(frame.width()) * frame.height() >= kBakeMinimumPixels;
    const bool canBake = std::all_of(run.begin(), run.end(), [](const RecipeStage* s) { return bakeable(*s); });
    const bool pays = !streamed || run.size() > 3 ||
                      std::any_of(run.begin(), run.end(), [](const RecipeStage* s) { return costly(*s); });
    const bool bake = options.allowBaking && large && canBake && pays && !cubeAlone;
    std::string key;
    std::optional<std::optional<detail::PixelRun>> cached;  // outer: looked up before; inner: could bake
    if (bake) {
        for (const RecipeStage* stage : run)
            std::visit(KeyWriter{key}, *stage);
        // A run baked before needs no pipeline of its own (a tone curve's tables take a while).
        cached = bakeCache().runs.find(key);
        if (cached && *cached)
            return **cached;
    }
    detail::PixelRun prepared;
    for (const RecipeStage* stage : run)
        std::visit([&](const auto& s) { addStage(prepared.pipeline, s); }, *stage);
    if (prepared.pipeline.empty())
        return prepared;
    if (cubeAlone) {
        const auto& cube = std::get<ColorCubeStage>(*run.front());
        prepared.cube = cube.cube;
        prepared.strength = std::min(cube.amount, 1.0f);
        return prepared;
    }
    if (bake && !cached) {
        if (std::optional<detail::PixelRun> baked = bakedRun(key, prepared.pipeline))
            return *baked;
    }
    return prepared;
}

// Runs the per-pixel stages (identity stages already dropped) in one pass over the frame.
void renderPerPixelRun(const std::vector<const RecipeStage*>& run, Frame& frame, const RecipeRenderOptions& options) {
    const detail::PixelRun prepared = preparePixelRun(run, frame, options, false);
    if (!prepared.cube) {
        prepared.pipeline.apply(frame);
        return;
    }
    frame.makeWritable();
    graphics::parallelFor(frame.height(), 8, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            detail::applyPixelRun(prepared, frame.row(y), frame.width());
    });
}

// Renders stages that are per-pixel or can be streamed: row by row when any of them is spatial.
void renderSegment(const std::vector<const RecipeStage*>& segment, Frame& frame, const RecipeRenderOptions& options) {
    if (segment.empty())
        return;
    if (std::all_of(segment.begin(), segment.end(), [](const RecipeStage* s) { return isPerPixelStage(*s); })) {
        renderPerPixelRun(segment, frame, options);
        return;
    }
    std::vector<detail::StreamStep> steps;
    std::vector<const RecipeStage*> run;
    const auto flush = [&] {
        if (!run.empty()) {
            detail::PixelRun prepared = preparePixelRun(run, frame, options, true);
            if (!prepared.pipeline.empty())
                steps.emplace_back(std::move(prepared));
        }
        run.clear();
    };
    for (const RecipeStage* stage : segment) {
        if (isPerPixelStage(*stage)) {
            run.push_back(stage);
            continue;
        }
        flush();
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_constructible_v<detail::StreamStep, const S*>)
                    steps.emplace_back(&s);
            },
            *stage);
    }
    flush();
    detail::renderStreamed(steps, frame, options.halfSizeGlows);
}

}  // namespace

void renderRecipe(const ImageRecipe& recipe, Frame& frame, RecipeRenderOptions options) {
    if (!frame)
        return;
    std::vector<const RecipeStage*> segment;
    const auto flush = [&] {
        renderSegment(segment, frame, options);
        segment.clear();
    };
    for (const RecipeStage& stage : recipe.stages) {
        if (isIdentityStage(stage, frame.width(), frame.height()))
            continue;
        if (isPerPixelStage(stage)) {
            segment.push_back(&stage);
            continue;
        }
        if (options.streamRows && detail::canStream(stage)) {
            segment.push_back(&stage);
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
