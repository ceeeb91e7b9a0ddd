/*
 * Builds the callable that filters one frame at a time. Film looks are only collected as stages of
 * a recipe; the recipe is rendered into the frame when a frame effect needs the pixels, and once
 * more at the end. This lets neighbouring looks share one rendering while the stored order of
 * looks and effects still holds.
 */
#include "Glimra/render/effect_filter_handler.h"

#include <utility>

#include "Glimra/render/frame_effects.h"
#include "Glimra/render/image_recipe.h"
#include "Glimra/render/recipe_renderer.h"
#include "platform/graphics/image_ops.h"

namespace glimra::render {
namespace {

// The first catalogue look with the identifier, searched in catalogue order.
const CinematicFilter* catalogueLook(const model::CinematicFilterId& id) {
    for (const CinematicFilter& look : CinematicFilter::catalog()) {
        if (look.id == id)
            return &look;
    }
    return nullptr;
}

// The call operator is const and keeps its working state in locals, so concurrent calls do not
// share a recipe.
struct EffectFilter {
    std::optional<CinematicFilter> filter;
    float intensity = 1;
    std::vector<model::EffectSegment> effects;
    FilterRenderQuality quality = FilterRenderQuality::finalExport;

    graphics::Frame operator()(graphics::Frame frame, const MediaTime& time) const {
        if (!frame)
            return frame;
        const double t = time.seconds();
        const int width = frame.width(), height = frame.height();
        // Looks next to each other join into one recipe, run before the next blur and at the end.
        ImageRecipe recipe = ImageRecipe::forFrame(frame);
        // An empty recipe costs no rendering. The recipe starts afresh afterwards, because its
        // stages are already in the pixels and would otherwise be applied twice.
        auto flush = [&] {
            if (!recipe.stages.empty())
                renderRecipe(recipe, frame);
            recipe = ImageRecipe::forFrame(frame);
        };
        if (filter)
            recipe = filter->applyCinematicFilter(std::move(recipe), quality, intensity);
        for (const model::EffectSegment& segment : effects) {
            // With the end excluded, a segment ending at 2 s and another starting at 2 s do not
            // both act on the frame at 2 s.
            if (!(segment.startTime <= t && t < segment.endTime))
                continue;
            if (segment.effectType == model::EffectType::filter) {
                if (!segment.filterId)
                    continue;
                // An identifier missing from the catalogue leaves the recipe as it is.
                if (const CinematicFilter* look = catalogueLook(*segment.filterId))
                    recipe = look->applyCinematicFilter(std::move(recipe), quality, segment.filterIntensity);
            } else if (segment.effectType != model::EffectType::speedRamp) {
                // The effect works on pixels, so the looks stored before it must be rendered
                // first.
                flush();
                frame = applyFrameEffect(segment, std::move(frame), t, quality);
            }
        }
        flush();
        // An effect may return another size; the crop restores the original one, starting at (0,
        // 0).
        if (frame.width() != width || frame.height() != height)
            frame = graphics::crop(frame, 0, 0, width, height);
        return frame;
    }
};

}  // namespace

composition::FrameFilterHandler makeEffectFilterHandler(const std::optional<CinematicFilter>& filter, float intensity,
                                                        std::vector<model::EffectSegment> effects,
                                                        FilterRenderQuality quality) {
    return EffectFilter{filter, intensity, std::move(effects), quality};
}

}  // namespace glimra::render
