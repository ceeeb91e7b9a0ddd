#pragma once

// What a look does to a frame, written down before any pixel is touched: an ordered list of named
// stages with their parameters. The colour correction and the film-look chain only append stages;
// renderRecipe (recipe_renderer.h) runs them. Keeping the two apart lets the looks be checked
// number by number and lets the renderer join and bake stages for speed.
//
// Thread: any. Recipes are plain values; the frames and cubes they hold are shared read-only.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/graphics/color_pipeline.h"
#include "platform/graphics/frame.h"
#include "platform/graphics/pixel_types.h"

namespace glimra::render {

// --- Per-pixel colour stages (joined into one pass by the renderer) ------------------------------

// A five-point curve on encoded values, each point (x, y).
struct ToneCurveStage {
    std::array<std::array<float, 2>, 5> points{};
};
// Exposure in stops.
struct ExposureStage {
    float ev = 0;
};
// Brightness added, contrast around mid grey, saturation around luma (neutral 0, 1, 1).
struct ColorControlsStage {
    float brightness = 0;
    float contrast = 1;
    float saturation = 1;
};
// White balance from a source neutral to a target neutral, each (temperature in kelvin, tint): a
// source neutral warmer in kelvin than the target warms the picture, a target tint above the
// source's pushes it to magenta.
struct TemperatureTintStage {
    std::array<double, 2> neutral{6500, 0};
    std::array<double, 2> targetNeutral{6500, 0};
};
// Highlight amount 1 and shadow amount 0 are neutral; below 1 darkens highlights, above 0 lifts
// shadows.
struct HighlightShadowStage {
    float highlightAmount = 1;
    float shadowAmount = 0;
};
struct VibranceStage {
    float amount = 0;
};
struct GammaStage {
    float power = 1;
};
// out = rows · (r, g, b, a) + bias, on straight colour: rows are the red, green, blue and alpha
// vectors.
struct ColorMatrixStage {
    std::array<std::array<double, 4>, 4> rows{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    std::array<double, 4> bias{0, 0, 0, 0};
};
// A colour cube mixed over the input by amount (1 = the cube alone). name and dimension say which
// cube it is (the renderer's caches key on them); cube holds the entries.
struct ColorCubeStage {
    std::string name;
    int dimension = 0;
    float amount = 1;
    graphics::ColorCube cube;
};

// Bright areas take a less saturated, slightly harder version of the picture: a mask made from
// the picture's grey (saturation 0, maskContrast, maskBrightness), turned into coverage and scaled
// by maskOpacity, blends the compressed version (compressedContrast, compressedSaturation) over
// the picture; vibrance is added to the blend.
struct HighlightCompressionStage {
    float maskContrast = 1;
    float maskBrightness = 0;
    float maskOpacity = 0;
    float compressedContrast = 1;
    float compressedSaturation = 1;
    float vibrance = 0;
};

// --- Spatial stages --------------------------------------------------------------------------------

struct UnsharpMaskStage {
    double radius = 0;
    float intensity = 0;
};
// A soft glow of bright areas, in one pass.
struct BloomStage {
    double radius = 0;
    float intensity = 0;
};
// Keeps only the given rectangle of the frame.
struct CropStage {
    graphics::RectF rect;
};
// The export's glow: the picture darkened by exposureDown stops, clamped to 0 ... 1, brightened by
// exposureUp stops, tinted by per-channel gains, blurred by blurRadius and added over the
// picture at opacity.
struct HighlightGlowStage {
    double exposureDown = 0;
    double exposureUp = 0;
    std::optional<std::array<float, 3>> tint;
    double blurRadius = 0;
    float opacity = 0;
};
// Darkens towards the edges: intensity 0 is neutral; radius in pixels from center, where the
// darkening starts; falloff widens the transition.
struct VignetteStage {
    float intensity = 0;
    double radius = 0;
    graphics::PointF center;
    float falloff = 0;
};
struct SharpenLuminanceStage {
    float sharpness = 0;
    double radius = 0;
};
// Grey noise laid over the picture at opacity. With a texture the noise is that frame, whose
// top-left corner sits on the picture's; without one the noise is made for the frame, from the
// fixed seed with the given contrast.
struct GrainStage {
    float opacity = 0;
    graphics::Frame texture;
    float contrast = 1;
};

using RecipeStage = std::variant<ToneCurveStage, ExposureStage, ColorControlsStage, TemperatureTintStage,
                                 HighlightShadowStage, VibranceStage, GammaStage, ColorMatrixStage, ColorCubeStage,
                                 UnsharpMaskStage, HighlightCompressionStage, BloomStage, CropStage, HighlightGlowStage,
                                 VignetteStage, SharpenLuminanceStage, GrainStage>;

// The stage's name, for logs and tests ("toneCurve", "colorControls", ...).
std::string_view stageName(const RecipeStage& stage);
// True when the stage leaves every pixel as it is (NaN parameters count as neutral).
bool isIdentityStage(const RecipeStage& stage, int frameWidth, int frameHeight);
// True for the stages that map each pixel's colour on its own, which the renderer joins into one
// pass.
bool isPerPixelStage(const RecipeStage& stage);

// A frame of width x height with stages to run on it, in order.
struct ImageRecipe {
    int width = 0;
    int height = 0;
    std::vector<RecipeStage> stages;

    static ImageRecipe forFrame(const graphics::Frame& frame) { return {frame.width(), frame.height(), {}}; }
    // The frame's rectangle: (0, 0, width, height).
    graphics::RectF extent() const { return {0, 0, static_cast<double>(width), static_cast<double>(height)}; }

    // The stages of this name, in order (for tests and logs).
    template <typename Stage>
    std::vector<Stage> stagesOf() const {
        std::vector<Stage> found;
        for (const RecipeStage& stage : stages) {
            if (const Stage* s = std::get_if<Stage>(&stage))
                found.push_back(*s);
        }
        return found;
    }
    // The names of all stages, in order.
    std::vector<std::string_view> stageNames() const;
};

}  // namespace glimra::render
