#pragma once

// Runs an image recipe on a frame.
//
// Each named stage maps onto one operation of platform/graphics with the same neutral value and
// direction (the table is in recipe_renderer.cpp). Stages that leave the pixels as they are are
// skipped; consecutive per-pixel colour stages run as one pass, and on large frames such a run is
// baked once into a colour cube (kept in a small cache). Where the cube's entries bend sharply, its
// interpolation misses the run at the middle of a cell, or a lattice of test colours shows it more
// than 2 codes off, its cells are marked and their pixels are mapped by the stages themselves; a run
// with too many marked cells keeps running as a pass.
// By default the stages between and around the spatial ones run row by row through the frame
// (row_stream.h) rather than each over the whole frame.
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
    // Whether stages that work on neighbouring pixels run together with the stages around them, row
    // by row through the frame, instead of each over the whole frame in turn. Faster; the values
    // between the stages then stay unrounded, which moves results by a code or two.
    bool streamRows = true;
    // Whether, in a row stream, glows wide enough for it are made from a half-size picture of
    // their light and upsampled. Much faster; moves the result by a fraction of a code on average
    // and by a few codes at most, mostly in dark areas next to sharp bright edges.
    bool halfSizeGlows = true;
};

inline constexpr int kBakeCubeSize = 48;
inline constexpr int kBakeTolerance = 2;
inline constexpr int kBakeMinimumPixels = 256 * 256;
inline constexpr size_t kBakeCacheEntries = 16;
// How far the entries of a baked cube may bend (second difference, in codes) around a cell before
// its pixels are mapped by the run itself: a sharp bend is a kink the cube's interpolation cuts.
inline constexpr float kBakeMostBendCodes = 12;
// How far the middle of a cell may lie from the run's value there, in codes, before its pixels are
// mapped by the run itself.
inline constexpr float kBakeMostMiddleCodes = 0.75f;
// A baked run whose cube strays in more than one cell out of this many is not used.
inline constexpr size_t kBakeMostExactCells = 2;

// Applies the recipe's stages to the frame, in place (after makeWritable). A crop stage may change
// the frame's size. A null frame is left alone.
void renderRecipe(const ImageRecipe& recipe, graphics::Frame& frame, RecipeRenderOptions options = {});

// How many runs have been baked (faithful or not) since the process started (for tests and benchmarks).
size_t bakedCubeCount();

}  // namespace glimra::render
