#pragma once

// Colour cubes sampled from the film-look profiles, their process-wide cache and the background
// prewarm of the preview cubes.
//
// Thread: any (internally locked). The cache lock is held only to look up or store, never while a
// cube is built; two threads that miss the same cube both build it and the later store wins (the
// results are identical). The prewarm runs on its own serial queue "cinematic.lut.prewarm".

#include <cstddef>
#include <memory>
#include <vector>

#include "Glimra/render/cinematic_lut_profile.h"
#include "Glimra/render/filter_render_quality.h"
#include "Glimra/render/image_recipe.h"
#include "platform/graphics/color_pipeline.h"

namespace glimra::render {

// One sampled cube: data holds dimension³ entries of (red, green, blue, alpha 1), red varying
// fastest and blue slowest; cube is the same entries ready to apply.
struct CinematicLUTCube {
    CinematicLUTProfile profile{};
    int dimension = 0;
    std::vector<float> data;
    graphics::ColorCube cube;
};

class CinematicLUTProcessor {
public:
    struct CubeCacheKey {
        CinematicLUTProfile profile{};
        int dimension = 0;
        bool operator==(const CubeCacheKey&) const = default;
    };

    static constexpr int kPreviewDimension = 24;
    static constexpr int kExportDimension = 32;
    static int dimensionFor(FilterRenderQuality quality);

    // The profile's transform sampled at dimension steps per axis: 4 · dimension³ floats. Empty
    // when dimension is below 2 or above graphics::ColorCube::kMaxSize.
    static std::vector<float> buildCubeData(CinematicLUTProfile profile, int dimension);

    // The cube from the cache, or built and stored. Only the preview and export dimensions are
    // kept (at most 62 cubes); other dimensions are built on every call. Null for a dimension
    // buildCubeData refuses.
    static std::shared_ptr<const CinematicLUTCube> cubeData(CinematicLUTProfile profile, int dimension);

    // Builds the preview cubes that are not cached yet, profile by profile, in declaration order.
    static void prewarmCubes();
    // Schedules prewarmCubes() on the prewarm queue the first time it is called in the process;
    // later calls do nothing. Returns at once.
    static void startPrewarmOnce();
    // Blocks until a scheduled prewarm has finished; returns at once when none was scheduled.
    static void waitForPrewarm();
    // How many times a prewarm has been scheduled (0 or 1).
    static int prewarmScheduleCount();

    // The recipe with the profile's cube appended at strength: nothing when strength is not above
    // 0 (NaN counts as 0) and then no cube is built; the cube alone from 0.999 on (also for
    // strengths above 1); otherwise the cube mixed over the input by strength. The cube has 24
    // steps for the preview and 32 for exports.
    static ImageRecipe applyLUT(CinematicLUTProfile profile, ImageRecipe recipe, FilterRenderQuality quality,
                                float strength);

    // Diagnostics for tests: cubes held by the cache, whether one is held, and how many cubes
    // cubeData has built since the process started.
    static size_t cachedCubeCount();
    static bool isCached(CubeCacheKey key);
    static size_t cubeBuildCount();
};

}  // namespace glimra::render
