/*
 * Turns an effect segment's type into a fixed English title; two types look further, a filter into
 * the film look catalogue by its id and a blur into its own kind. Both switches name their cases
 * without a default and end in a plain return, so a value outside the listed ones still gets a
 * title.
 */
#include "Glimra/timeline_view/core/effect_segment_title.h"

#include "Glimra/render/cinematic_filter.h"

namespace glimra::timeline_view {

namespace {

using model::EffectType;

const char* blurName(model::BlurType type) {
    switch (type) {
        case model::BlurType::gaussian:
            return "Gaussian Blur";
        case model::BlurType::pixelate:
            return "Pixelate Blur";
        case model::BlurType::motion:
            return "Motion Blur";
        case model::BlurType::zoom:
            return "Zoom Blur";
    }
    return "Gaussian Blur";
}

// Searches the presets in catalogue order and returns a copy of the first matching name. A segment
// without an id skips the search and shares the fallback with an id that the catalogue lacks.
std::string filterName(const model::EffectSegment& segment) {
    if (segment.filterId) {
        // The catalogue itself, not the lookup that also starts the preview's colour cube work.
        for (const auto& preset : render::CinematicFilter::catalog()) {
            if (preset.id == *segment.filterId)
                return preset.name;
        }
    }
    return "Filter";
}

}  // namespace

std::string effectSegmentTitle(const model::EffectSegment& segment) {
    switch (segment.effectType) {
        case EffectType::filter:
            return filterName(segment);
        case EffectType::blur:
            return blurName(segment.blurType);
        case EffectType::zoomPan:
            return "Zoom/Pan";
        case EffectType::shake:
            return "Shake";
        case EffectType::glitch:
            return "Glitch";
        case EffectType::speedRamp:
            return "Speed Ramp";
        case EffectType::vignette:
            return "Vignette";
        case EffectType::grain:
            return "Grain";
        case EffectType::chromaticAberration:
            return "Chromatic Aberration";
        case EffectType::lightLeak:
            return "Light Leak";
        case EffectType::lensFlare:
            return "Lens Flare";
        case EffectType::flash:
            return "Flash";
        case EffectType::fadeToBlack:
            return "Fade to Black";
        case EffectType::colorFlash:
            return "Color Flash";
    }
    // Reached only by a value that matches no case above.
    return "Filter";
}

}  // namespace glimra::timeline_view
