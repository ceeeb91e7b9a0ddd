/*
 * Answers questions about recipe stages without running them: what a stage is called, whether it
 * would change a given frame, and whether it works on each pixel alone. Each question goes through
 * std::visit on the RecipeStage variant. Names and identity tests are overload sets with one entry
 * per stage type, so a new type in the variant does not compile until both have one. The per-pixel
 * test is a plain list of types and gives no such warning. Nothing here keeps state or looks at
 * pixels.
 */
#include "Glimra/render/image_recipe.h"

#include <cmath>
#include <type_traits>

namespace glimra::render {

namespace {

// A parameter asks for nothing when it is at its neutral value or NaN.
bool neutral(double value, double neutralValue) {
    // NaN compares unequal to everything, itself included, so it needs its own test. The
    // comparison is exact: an exposure of 0.001 still counts as a change.
    return std::isnan(value) || value == neutralValue;
}
bool inactive(double amount) {
    // For amounts that have an effect only above zero; a negative radius or opacity counts as off,
    // while neutral() would treat it as a change.
    return std::isnan(amount) || amount <= 0;
}

// The frame size is carried along for the crop test; the other overloads ignore it.
struct StageTraits {
    int w, h;

    bool identity(const ToneCurveStage& s) const {
        for (const auto& p : s.points) {
            // A point on the diagonal maps its value to itself, such as (0.25, 0.25); one point
            // off it, such as (0.25, 0.2), makes the whole curve count.
            if (p[0] != p[1])
                return false;
        }
        return true;
    }
    bool identity(const ExposureStage& s) const { return neutral(s.ev, 0); }
    bool identity(const ColorControlsStage& s) const {
        return neutral(s.brightness, 0) && neutral(s.contrast, 1) && neutral(s.saturation, 1);
    }
    bool identity(const TemperatureTintStage& s) const {
        // Only the distance between the two neutrals matters: 5000 to 5000 is as neutral as 6500
        // to 6500.
        return neutral(s.neutral[0] - s.targetNeutral[0], 0) && neutral(s.neutral[1] - s.targetNeutral[1], 0);
    }
    bool identity(const HighlightShadowStage& s) const {
        return neutral(s.highlightAmount, 1) && neutral(s.shadowAmount, 0);
    }
    bool identity(const VibranceStage& s) const { return neutral(s.amount, 0); }
    bool identity(const GammaStage& s) const { return neutral(s.power, 1); }
    bool identity(const ColorMatrixStage& s) const {
        return s.rows == ColorMatrixStage{}.rows && s.bias == ColorMatrixStage{}.bias;
    }
    // An empty cube has no entries to look up, so it counts as identity whatever its amount.
    bool identity(const ColorCubeStage& s) const { return s.cube.size() == 0 || inactive(s.amount); }
    bool identity(const UnsharpMaskStage& s) const { return inactive(s.radius) || neutral(s.intensity, 0); }
    bool identity(const HighlightCompressionStage& s) const {
        // The compressed contrast and saturation are not tested, because that version reaches the
        // picture only through the mask opacity. Vibrance is added apart from the mask and can
        // keep the stage alive alone.
        return inactive(s.maskOpacity) && neutral(s.vibrance, 0);
    }
    bool identity(const BloomStage& s) const { return inactive(s.radius) || neutral(s.intensity, 0); }
    bool identity(const CropStage& s) const {
        // A crop is identity when it covers the frame, even if it reaches beyond it. For 1920 x
        // 1080, (0, 0, 1920, 1080) passes, but (1, 0, 1920, 1080) does not, as it loses the first
        // column.
        return s.rect.x <= 0 && s.rect.y <= 0 && s.rect.x + s.rect.width >= w && s.rect.y + s.rect.height >= h;
    }
    bool identity(const HighlightGlowStage& s) const { return inactive(s.opacity); }
    bool identity(const VignetteStage& s) const { return neutral(s.intensity, 0); }
    bool identity(const SharpenLuminanceStage& s) const { return inactive(s.radius) || neutral(s.sharpness, 0); }
    bool identity(const GrainStage& s) const { return inactive(s.opacity); }
};

struct StageNames {
    std::string_view operator()(const ToneCurveStage&) const { return "toneCurve"; }
    std::string_view operator()(const ExposureStage&) const { return "exposureAdjust"; }
    std::string_view operator()(const ColorControlsStage&) const { return "colorControls"; }
    std::string_view operator()(const TemperatureTintStage&) const { return "temperatureAndTint"; }
    std::string_view operator()(const HighlightShadowStage&) const { return "highlightShadowAdjust"; }
    std::string_view operator()(const VibranceStage&) const { return "vibrance"; }
    std::string_view operator()(const GammaStage&) const { return "gammaAdjust"; }
    std::string_view operator()(const ColorMatrixStage&) const { return "colorMatrix"; }
    std::string_view operator()(const ColorCubeStage&) const { return "colorCube"; }
    std::string_view operator()(const UnsharpMaskStage&) const { return "unsharpMask"; }
    std::string_view operator()(const HighlightCompressionStage&) const { return "highlightCompression"; }
    std::string_view operator()(const BloomStage&) const { return "bloom"; }
    std::string_view operator()(const CropStage&) const { return "crop"; }
    std::string_view operator()(const HighlightGlowStage&) const { return "highlightGlow"; }
    std::string_view operator()(const VignetteStage&) const { return "vignette"; }
    std::string_view operator()(const SharpenLuminanceStage&) const { return "sharpenLuminance"; }
    std::string_view operator()(const GrainStage&) const { return "grain"; }
};

}  // namespace

std::string_view stageName(const RecipeStage& stage) {
    return std::visit(StageNames{}, stage);
}

bool isIdentityStage(const RecipeStage& stage, int frameWidth, int frameHeight) {
    // Pass the size of the frame that reaches this stage: after an earlier crop it is smaller than
    // the recipe's own size, and the crop test depends on it.
    const StageTraits traits{frameWidth, frameHeight};
    return std::visit([&](const auto& s) { return traits.identity(s); }, stage);
}

bool isPerPixelStage(const RecipeStage& stage) {
    return std::visit(
        [](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            // A type left out here counts as not per-pixel. Highlight compression belongs here
            // because its mask comes from the pixel's own grey; vignette and grain do not, since
            // their result depends on position.
            return std::is_same_v<S, ToneCurveStage> || std::is_same_v<S, ExposureStage> ||
                   std::is_same_v<S, ColorControlsStage> || std::is_same_v<S, TemperatureTintStage> ||
                   std::is_same_v<S, HighlightShadowStage> || std::is_same_v<S, VibranceStage> ||
                   std::is_same_v<S, GammaStage> || std::is_same_v<S, ColorMatrixStage> ||
                   std::is_same_v<S, ColorCubeStage> || std::is_same_v<S, HighlightCompressionStage>;
        },
        stage);
}

std::vector<std::string_view> ImageRecipe::stageNames() const {
    std::vector<std::string_view> names;
    names.reserve(stages.size());
    // The views point at string literals, so they stay valid after the recipe is gone.
    for (const RecipeStage& stage : stages)
        names.push_back(stageName(stage));
    return names;
}

}  // namespace glimra::render
