/*
 * Lists the effect types of a tab and adds a chosen effect at the playhead. The addition settles
 * the time range first, then fills a segment, and hands it to addEffectSegment last, so each early
 * return leaves the project untouched.
 */
#include "Glimra/inspectors/core/effects_catalog.h"

#include <algorithm>

#include "Glimra/inspectors/core/panel_edits.h"
#include "Glimra/inspectors/core/zoom_pan_presets.h"
#include "platform/foundation/enum_strings.h"

namespace glimra::inspectors {

std::vector<model::EffectType> filteredEffectTypes(model::EffectCategory category) {
    std::vector<model::EffectType> types;
    for (const auto& [type, name] : EnumStrings<model::EffectType>::kTable) {
        if (type == model::EffectType::filter)
            continue;
        if (category == model::EffectCategory::all || model::effectCategory(type) == category)
            types.push_back(type);
    }
    return types;
}

std::optional<Uuid> addEffectAtPlayhead(editor::TimelineEditor& editor, model::EffectType type) {
    const double playhead = editor.playback().currentTime().value();
    const double duration = editor.currentProject().duration();
    const double end = std::min(duration, playhead + kEffectLengthAtPlayhead);
    // Written as a negation so that a NaN time also ends here. In a 12 s project a playhead at 10
    // gives 10 to 12, and one at 12 gives nothing.
    if (!(playhead < end))
        return std::nullopt;
    const auto range = editor.clampedEffectRange(playhead, end);
    if (!range)
        return std::nullopt;
    model::EffectSegment segment;
    segment.effectType = type;
    segment.startTime = range->first;
    segment.endTime = range->second;
    segment.layerOrder = editor.nextEffectLayerOrder();
    if (type == model::EffectType::zoomPan) {
        // It starts with the move its settings panel shows first, so the panel and the picture agree.
        const ZoomPanState shown;
        const auto [from, to] = zoomPanPresetRects(shown.preset, shown.amount);
        // The keyframes go in before the segment is added, so they belong to the same undo step.
        replaceZoomKeyframes(segment, from, to);
    }
    addEffectSegment(editor, segment);
    return segment.id;
}

}  // namespace glimra::inspectors
