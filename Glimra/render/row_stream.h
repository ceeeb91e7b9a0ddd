#pragma once

// Runs a sequence of recipe stages through a frame row by row: every stage keeps only the few rows
// that the next one needs (its blur reach), so the frame passes through memory once instead of once
// per stage, and the picture stays in linear-light floats between the stages. Bands of rows run on
// the worker threads, each reading the rows it shares with its neighbours from a copy taken before
// either of them writes; a thread that finishes early takes over half of another's rows.
//
// The result matches running the stages one after the other through 8-bit frames, except that the
// values between stages are not rounded to 8 bits (a per-pixel run that stands for its stages by a
// cube still is, as the cube looks up 8-bit codes).
//
// Internal to the recipe renderer. Thread: any; one call works on one frame.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "Glimra/render/image_recipe.h"
#include "platform/graphics/color_pipeline.h"
#include "platform/graphics/frame.h"

namespace glimra::render::detail {

// The cells of a cube baked from a pipeline where the cube strays too far from it: opaque pixels
// that fall into one are mapped by the pipeline itself.
struct ExactCells {
    explicit ExactCells(int cubeSize);
    // The cell (red fastest) an opaque pixel's codes fall into, as the cube's lookup finds it.
    size_t cellOf(uint32_t pixel) const {
        return (static_cast<size_t>(axis[pixel & 0xFF]) * cells + axis[(pixel >> 8) & 0xFF]) * cells +
               axis[(pixel >> 16) & 0xFF];
    }

    size_t cells;                    // per axis
    std::array<uint16_t, 256> axis;  // cell index of each code
    std::vector<uint8_t> flags;      // non-zero: computed exactly
};

// Consecutive per-pixel stages: their pipeline, or a cube that stands for it, mixed in by strength.
struct PixelRun {
    graphics::ColorPipeline pipeline;
    std::optional<graphics::ColorCube> cube;
    float strength = 1;
    // With a cube baked from the pipeline: where it has to be bypassed; null when nowhere.
    std::shared_ptr<const ExactCells> exactCells;
};

// Maps count 8-bit pixels in place: by the cube where there is one (the pipeline itself for pixels
// in exact cells and pixels neither opaque nor transparent), otherwise by the pipeline.
void applyPixelRun(const PixelRun& run, uint32_t* pixels, int count);

using StreamStep = std::variant<PixelRun, const UnsharpMaskStage*, const BloomStage*, const HighlightGlowStage*,
                                const VignetteStage*, const SharpenLuminanceStage*, const GrainStage*>;

// The arguments of the library's vignette that a vignette stage stands for on a width x height frame.
struct VignetteArguments {
    float intensity = 0;
    float radius = 0;
    float softness = 0;
};
VignetteArguments vignetteArguments(const VignetteStage& stage, int width, int height);

// The colour steps that make the export glow's light from the picture, before it is blurred.
graphics::ColorPipeline glowPipeline(const HighlightGlowStage& stage);

// True for the spatial stages the row stream can run (blurs that reach far enough to need a coarser
// grid are left to the whole-frame operations).
bool canStream(const RecipeStage& stage);

// Applies the steps to the frame, in place (after makeWritable). With halfSizeGlows, blooms and
// glows wide enough for it are made at half size and upsampled (within a few codes of the full-size
// glow).
void renderStreamed(const std::vector<StreamStep>& steps, graphics::Frame& frame, bool halfSizeGlows);

}  // namespace glimra::render::detail
