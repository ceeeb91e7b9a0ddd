// The film-look chain: a preset at an intensity becomes up to twelve groups of recipe stages.

#include <algorithm>
#include <cmath>

#include "Glimra/render/cinematic_filter.h"
#include "Glimra/render/cinematic_lut_processor.h"
#include "Glimra/render/cinematic_texture_cache.h"

namespace glimra::render {

namespace {

// Polish, grain, sharpening and overdrive stages are left out unless their amount is above this;
// split tone, fade, bloom and vignette only have to be above zero.
constexpr float kMinimumAmount = 0.0005f;

// The strengths one call derives from the caller's intensity and the preset's base strength.
struct Strength {
    float m = 0;   // main strength, 0 ... 1
    float o = 0;   // overdrive, 0 ... 0.6
    float b1 = 1;  // boost of contrast-like values
    float b2 = 1;  // boost of saturation-like values
};

// Splits intensity times base strength into a main part that stops at 1 and an overdrive for the
// rest. Intensity 1 with base strength 1.3 gives m 1, o 0.3, b1 1.18 and b2 1.27.
Strength strengthFor(float intensity, float baseStrength) {
    float e = intensity * baseStrength;
    // This has to come before the clamp: std::min and std::max with NaN as first argument return
    // NaN, which would then reach every stage.
    if (std::isnan(e))
        e = 0;  // a NaN intensity (or 0 times infinity) asks for nothing
    e = std::max(std::min(e, 1.6f), 0.0f);
    Strength s;
    s.m = std::min(e, 1.0f);
    s.o = std::max(e - 1, 0.0f);
    s.b1 = 1 + 0.6f * s.o;
    s.b2 = 1 + 0.9f * s.o;
    return s;
}

// Fields that are neutral at 0 are scaled directly; contrast, gamma and saturation are neutral at
// 1, so only their distance from 1 is scaled. Contrast 1.2 becomes 1.1 at m 0.5, and 1.236 at m 1
// with o 0.3.
ColorCorrection effectiveCorrection(const ColorCorrection& c, const Strength& s) {
    const float m = s.m, o = s.o;
    ColorCorrection e;
    e.brightness = c.brightness * m * (1 + 0.2f * o);
    e.exposure = c.exposure * m * (1 + 0.2f * o);
    e.contrast = 1 + (c.contrast - 1) * m * s.b1;
    e.gamma = 1 + (c.gamma - 1) * m * s.b1;
    e.saturation = 1 + (c.saturation - 1) * m * s.b2;
    e.temperature = c.temperature * m * (1 + 0.35f * o);
    e.tint = c.tint * m * (1 + 0.35f * o);
    e.highlights = c.highlights * m * s.b1;
    e.shadows = c.shadows * m * s.b1;
    e.vibrance = c.vibrance * m * s.b2;
    return e;
}

ColorMatrixStage biasStage(double r, double g, double b) {
    ColorMatrixStage stage;
    stage.bias = {r, g, b, 0};
    return stage;
}

ColorMatrixStage gainStage(double r, double g, double b) {
    ColorMatrixStage stage;
    stage.rows[0][0] = r;
    stage.rows[1][1] = g;
    stage.rows[2][2] = b;
    return stage;
}

// Blends the preset's matrix with the identity: diagonal entries start from 1, the others from 0.
// With a 0.5, rr 1.2 becomes 1.1 and rg -0.1 becomes -0.05; an a above 1 goes past the preset's
// own values.
ColorMatrixStage channelMixStage(const ColorMatrix& matrix, double a) {
    const auto scaled = [a](double v, bool diagonal) { return diagonal ? 1 + (v - 1) * a : v * a; };
    ColorMatrixStage stage;
    stage.rows[0] = {scaled(matrix.rr, true), scaled(matrix.rg, false), scaled(matrix.rb, false), 0};
    stage.rows[1] = {scaled(matrix.gr, false), scaled(matrix.gg, true), scaled(matrix.gb, false), 0};
    stage.rows[2] = {scaled(matrix.br, false), scaled(matrix.bg, false), scaled(matrix.bb, true), 0};
    return stage;
}

void appendSplitTone(std::vector<RecipeStage>& stages, const SplitTone& tone, const Strength& s) {
    const float shadow = s.m * tone.shadowSaturation * s.b2;
    const float highlight = s.m * tone.highlightSaturation * s.b2;
    if (shadow > 0) {
        const Rgb cs = hueToRGB(tone.shadowHue);
        const float k = 0.04f * shadow;
        // The tint is added to every pixel, not just dark ones, but weighs most where the values
        // are small. Hue 0 with a shadow amount of 0.5 adds 0.02 to red.
        stages.push_back(biasStage(k * cs[0], k * cs[1], k * cs[2]));
    }
    if (highlight > 0) {
        const Rgb ch = hueToRGB(tone.highlightHue);
        // A highlight hue with red above 0.5 raises the first temperature over 6500, one below
        // lowers it. Pure red at amount 0.5 gives warm 0.0375, hence 6575.
        const float warm = (ch[0] - 0.5f) * highlight * 0.15f;
        stages.push_back(TemperatureTintStage{{6500 + 2000 * static_cast<double>(warm), 0},
                                              {6500, static_cast<double>((ch[1] - ch[2]) * highlight * 10)}});
    }
}

// The finishing stage: a light unsharp mask, a highlight recovery and a compression of the chroma
// of bright areas.
void appendPolish(std::vector<RecipeStage>& stages, FilterRenderQuality quality, float p, float chroma) {
    const float sharpen = std::min(0.48f * p, 0.55f);
    if (sharpen > kMinimumAmount) {
        stages.push_back(UnsharpMaskStage{quality == FilterRenderQuality::finalExport ? 1.6 : 1.1, sharpen});
    }
    const float recovery = 0.2f * p;
    if (recovery > kMinimumAmount) {
        // The first value is neutral at 1, so the recovery is subtracted: p 1 gives 0.8 and 0.06.
        stages.push_back(HighlightShadowStage{1 - std::min(recovery, 0.28f), std::min(0.06f * p, 0.08f)});
    }
    const float k = p * chroma;
    if (k > kMinimumAmount) {
        // The cap holds all the values derived from n in range together. For p 1 and chroma 0.4, n
        // is 0.4 and the stage gets 1.87, -0.32, 0.4, 1.02, 0.904 and 0.064.
        const float n = std::min(k, 0.55f);
        stages.push_back(
            HighlightCompressionStage{1.55f + 0.8f * n, -0.32f, n, 1 + 0.05f * n, 1 - 0.24f * n, 0.16f * n});
    }
}

void appendBloom(std::vector<RecipeStage>& stages, const CinematicFilter& f, FilterRenderQuality quality,
                 const Strength& s, const graphics::RectF& extent) {
    const float b = std::min(s.m * f.bloom * s.b2, 1.6f);
    if (quality == FilterRenderQuality::realtimePreview) {
        stages.push_back(BloomStage{std::max(8.0 * b, 1.5), 0.3f * b});
        if (f.bloomTint) {
            // The preview tints the whole picture with a gain after the bloom, so the share is
            // held to 0.18: a tint of 1.2 becomes a gain of at most 1.036. The other path hands
            // the tint to the glow stage itself.
            const float t = std::min(0.22f * b, 0.18f);
            const auto& tint = *f.bloomTint;
            stages.push_back(gainStage(1 + (tint[0] - 1) * t, 1 + (tint[1] - 1) * t, 1 + (tint[2] - 1) * t));
        }
        // A blur spreads past the picture's edges; cropping brings the result back to the extent
        // the recipe had at the start.
        stages.push_back(CropStage{extent});
    } else {
        stages.push_back(HighlightGlowStage{-1.5, 2.0, f.bloomTint, 20.0 * b, 0.6f * b});
    }
}

void appendGrain(std::vector<RecipeStage>& stages, const CinematicFilter& f, FilterRenderQuality quality,
                 const Strength& s, const graphics::RectF& extent) {
    const float g = std::min(s.m * f.grain * (1 + 0.7f * s.o), 1.5f);
    if (quality == FilterRenderQuality::realtimePreview) {
        const float a = 0.06f * g;
        if (a > kMinimumAmount)
            stages.push_back(GrainStage{a, CinematicTextureCache::grainTexture(extent), 1.15f});
    } else {
        const float a = 0.12f * g;
        if (a > kMinimumAmount)
            stages.push_back(GrainStage{a, {}, 1.2f});
    }
}

}  // namespace

// t is not clamped here: 0 gives `from`, 1 gives `to`, and values outside continue along the same
// line.
ToneCurve ToneCurve::interpolated(const ToneCurve& from, const ToneCurve& to, float t) {
    const auto mix = [t](const Point& a, const Point& b) {
        return Point{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t};
    };
    return {mix(from.point0, to.point0), mix(from.point1, to.point1), mix(from.point2, to.point2),
            mix(from.point3, to.point3), mix(from.point4, to.point4)};
}

// The wheel is cut into six sectors with one channel at 1, one at 0 and x running between them.
// Hue 1/12 gives h 0.5, x 0.5 and (1, 0.5, 0); hue 1 wraps round to red. The hue must not be
// negative.
Rgb hueToRGB(float hue) {
    const float h = 6 * hue;
    const float x = 1 - std::abs(std::fmod(h, 2.0f) - 1);
    switch (static_cast<int>(h) % 6) {
        case 0:
            return {1, x, 0};
        case 1:
            return {x, 1, 0};
        case 2:
            return {0, 1, x};
        case 3:
            return {0, x, 1};
        case 4:
            return {x, 0, 1};
        default:
            return {1, 0, x};
    }
}

ImageRecipe CinematicFilter::applyCinematicFilter(ImageRecipe recipe, FilterRenderQuality quality,
                                                  float intensity) const {
    const Strength s = strengthFor(intensity, baseStrength);
    const graphics::RectF extent = recipe.extent();
    // This refers to the vector inside `recipe`. The later assignments to `recipe` replace the
    // contents of the same object, so the reference stays valid and new stages land after those
    // the processors added.
    auto& stages = recipe.stages;

    if (toneCurve && *toneCurve != ToneCurve::identity()) {
        stages.push_back(ToneCurveStage{ToneCurve::interpolated(ToneCurve::identity(), *toneCurve, s.m).points()});
    }
    recipe =
        ColorCorrectionProcessor::shared().applyColorCorrection(effectiveCorrection(correction, s), std::move(recipe));
    if (colorMatrix) {
        // At full strength with the largest overdrive, 0.6, a is 1.33, so the mix is driven past
        // the preset's matrix.
        const double a = std::min(static_cast<double>(s.m) * (1 + 0.55 * static_cast<double>(s.o)), 1.35);
        stages.push_back(channelMixStage(*colorMatrix, a));
    }
    // The profile receives only the main strength; overdrive is added by the two stages that
    // follow.
    if (lutProfile)
        recipe = CinematicLUTProcessor::applyLUT(*lutProfile, std::move(recipe), quality, s.m);
    // Reached only when intensity times base strength exceeds 1. An o of 0.3 gives 1.09 and 1.072
    // for the controls and 0.108 for the vibrance.
    if (s.o > kMinimumAmount) {
        stages.push_back(ColorControlsStage{0, 1 + 0.3f * s.o, 1 + 0.24f * s.o});
        stages.push_back(VibranceStage{0.36f * s.o});
    }
    if (splitTone)
        appendSplitTone(stages, *splitTone, s);
    if (fadeBlacks > 0) {
        // The same amount on all three channels lifts black without tinting it; fadeBlacks 0.5 at
        // m 1 adds 0.03.
        const float k = s.m * fadeBlacks * 0.06f;
        stages.push_back(biasStage(k, k, k));
    }
    const float p = std::max(polish, 0.0f) * s.m * (1 + 0.45f * s.o);
    if (p > kMinimumAmount)
        appendPolish(stages, quality, p, std::max(chromaCompression, 0.0f));
    if (bloom > 0)
        appendBloom(stages, *this, quality, s, extent);
    if (vignette > 0) {
        const float v = std::min(s.m * vignette * (1 + 0.5f * s.o), 1.5f);
        stages.push_back(VignetteStage{1.8f * v,
                                       0.5 * std::min(extent.width, extent.height),
                                       {extent.x + extent.width / 2, extent.y + extent.height / 2},
                                       0.3f + 0.4f * v});
    }
    if (sharpen > 0) {
        const float q = quality == FilterRenderQuality::realtimePreview ? 0.45f : 1.0f;
        const float amount = s.m * sharpen * q * (1 + 0.8f * s.o);
        if (amount > kMinimumAmount)
            stages.push_back(SharpenLuminanceStage{0.4f * amount, 1.0});
    }
    // Grain goes last so that the sharpening does not amplify it and the vignette does not darken
    // it.
    if (grain > 0)
        appendGrain(stages, *this, quality, s, extent);
    return recipe;
}

json::Json encodeColorMatrix(const ColorMatrix& m) {
    return json::Json{{"rr", m.rr}, {"rg", m.rg}, {"rb", m.rb}, {"gr", m.gr}, {"gg", m.gg},
                      {"gb", m.gb}, {"br", m.br}, {"bg", m.bg}, {"bb", m.bb}};
}

// The values fill ColorMatrix by position, so the keys must stay in the order of its fields. A
// missing key throws from requiredValue.
ColorMatrix decodeColorMatrix(const json::Json& o) {
    const auto v = [&](const char* key) { return json::requiredValue<double>(o, key); };
    return {v("rr"), v("rg"), v("rb"), v("gr"), v("gg"), v("gb"), v("br"), v("bg"), v("bb")};
}

}  // namespace glimra::render
