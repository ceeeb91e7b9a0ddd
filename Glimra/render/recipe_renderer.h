#pragma once

// Runs an image recipe on a frame.
//
// Each named stage maps onto one operation of platform/graphics with the same neutral value and
// direction (the table is in recipe_renderer.cpp). Stages that leave the pixels as they are are
// skipped; consecutive per-pixel colour stages run as one pass, and on large frames such a run is
// baked once into a colour cube (kept in a small cache) whose result stays within 2 codes of the
// pass it stands for (checked on a lattice of colours when the cube is baked; a run that its cube
// cannot match that closely keeps running as a pass).
//
// Thread: any; several frames may render at once (the bake cache is internally locked and its lock
// is never held while a cube is baked).

#include <cstddef>

#include "Glimra/render/image_recipe.h"
#include "platform/graphics/frame.h"

namespace glimra::render {

struct RecipeRenderOptions {
    // Whether runs of per-pixel stages may be baked into a cube on frames of at least
    // kBakeMinimumPixels pixels.
    bool allowBaking = true;
};

inline constexpr int kBakeCubeSize = 48;
inline constexpr int kBakeTolerance = 2;
inline constexpr int kBakeMinimumPixels = 256 * 256;
inline constexpr size_t kBakeCacheEntries = 16;

// Applies the recipe's stages to the frame, in place (after makeWritable). A crop stage may change
// the frame's size. A null frame is left alone.
void renderRecipe(const ImageRecipe& recipe, graphics::Frame& frame, RecipeRenderOptions options = {});

// How many runs have been baked (faithful or not) since the process started (for tests and benchmarks).
size_t bakedCubeCount();

}  // namespace glimra::render
