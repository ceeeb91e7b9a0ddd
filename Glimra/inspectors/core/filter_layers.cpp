/*
 * Works out a project's filter layers on demand and turns the panel's tiles, chips and slider into
 * edits of them. No list is kept between calls: filterLayers copies the matching segments out of
 * the project and sorts the copies, so changing its result does not reach the project. Adding a
 * layer ends in addEffectSegment, which covers the undo step, the rebuild request and the
 * selection; addLayerPressed only picks the preset beforehand. The selection lives in the editor,
 * and selectedFilterLayer decides whether a tile press restyles a layer or adds one.
 */
#include "Glimra/inspectors/core/filter_layers.h"

#include <algorithm>

#include "Glimra/inspectors/core/panel_edits.h"
#include "Glimra/inspectors/core/value_texts.h"

namespace glimra::inspectors {

std::vector<model::EffectSegment> filterLayers(const model::TimelineProject& project) {
    std::vector<model::EffectSegment> layers;
    for (const model::EffectSegment& segment : project.effectSegments) {
        if (segment.effectType == model::EffectType::filter && segment.filterId)
            layers.push_back(segment);
    }
    // Layers with equal spans and equal orders are told apart by their identifiers, so the result
    // does not depend on how the project stores them. The span decides first: 2.0 to 5.0 comes
    // before 2.0 to 6.0 whatever the layer orders.
    std::stable_sort(layers.begin(), layers.end(), [](const model::EffectSegment& a, const model::EffectSegment& b) {
        if (a.startTime != b.startTime)
            return a.startTime < b.startTime;
        if (a.endTime != b.endTime)
            return a.endTime < b.endTime;
        const int orderA = a.layerOrder.value_or(0);
        const int orderB = b.layerOrder.value_or(0);
        if (orderA != orderB)
            return orderA < orderB;
        return a.id.string() < b.id.string();
    });
    return layers;
}

std::optional<model::EffectSegment> selectedFilterLayer(editor::TimelineEditor& editor) {
    const std::optional<Uuid> selected = editor.selectedEffectSegmentId().value();
    if (!selected)
        return std::nullopt;
    // The selected identifier may name no segment of the project any more, or one of another type;
    // both give none. A match is returned as a copy.
    for (const model::EffectSegment& segment : editor.currentProject().effectSegments) {
        if (segment.id == *selected)
            return segment.effectType == model::EffectType::filter ? std::optional(segment) : std::nullopt;
    }
    return std::nullopt;
}

bool noneTileSelected(editor::TimelineEditor& editor) {
    const model::TimelineProject& project = editor.currentProject();
    return filterLayers(project).empty() && !project.cinematicFilterId;
}

std::string filterLayerChipTitle(size_t index, const model::EffectSegment& layer) {
    // The index counts from 0 and the title from 1, so index 0 reads "L1".
    std::string title = "L" + std::to_string(index + 1) + " ";
    const std::optional<render::CinematicFilter> preset =
        layer.filterId ? render::cinematicFilterById(*layer.filterId) : std::nullopt;
    title += preset ? preset->name : std::string("Filter");
    return title;
}

std::string filterIntensityText(float intensity) {
    return trackPercentText(intensity);
}

std::optional<Uuid> addFilterLayer(editor::TimelineEditor& editor, const model::CinematicFilterId& presetId) {
    const double duration = editor.currentProject().duration();
    // Written as a negation so that NaN is turned away along with zero and negative durations.
    if (!(duration > 0))
        return std::nullopt;
    const auto range = editor.clampedEffectRange(0, duration);
    if (!range)
        return std::nullopt;
    model::EffectSegment layer;
    layer.effectType = model::EffectType::filter;
    layer.startTime = range->first;
    layer.endTime = range->second;
    layer.filterId = presetId;
    layer.filterIntensity = 1.0f;
    layer.layerOrder = editor.nextEffectLayerOrder();
    addEffectSegment(editor, layer);
    return layer.id;
}

std::optional<Uuid> addLayerPressed(editor::TimelineEditor& editor) {
    if (!(editor.currentProject().duration() > 0))
        return std::nullopt;
    std::optional<model::CinematicFilterId> preset;
    if (const auto selected = selectedFilterLayer(editor); selected && selected->filterId)
        preset = selected->filterId;
    // The last layer is the last in panel order, the one that starts latest, not the one added
    // last. filterLayers keeps only segments with a filterId, so a list that is not empty settles
    // the preset.
    if (!preset) {
        const std::vector<model::EffectSegment> layers = filterLayers(editor.currentProject());
        if (!layers.empty())
            preset = layers.back().filterId;
    }
    if (!preset) {
        if (const auto fallback = render::cinematicFilterById(kDefaultFilterLayerPresetId))
            preset = fallback->id;
        else if (!render::CinematicFilter::catalog().empty())
            preset = render::CinematicFilter::catalog().front().id;
    }
    if (!preset)
        return std::nullopt;
    return addFilterLayer(editor, *preset);
}

void presetTilePressed(editor::TimelineEditor& editor, const render::CinematicFilter& preset) {
    if (const auto selected = selectedFilterLayer(editor)) {
        if (selected->filterId != preset.id)
            editor.setEffectSegmentFilter(selected->id, editor::PreviewRebuildReason::visualStyle, true, preset);
        return;
    }
    addFilterLayer(editor, preset.id);
}

void noneTilePressed(editor::TimelineEditor& editor) {
    editor.clearFilterLayers(true);
    editor.selectedEffectSegmentId().set(std::nullopt);
}

void filterChipPressed(editor::TimelineEditor& editor, Uuid layerId) {
    selectEffectSegment(editor, layerId);
}

void setFilterLayerIntensity(editor::TimelineEditor& editor, Uuid layerId, float intensity) {
    // An identifier that is gone returns before the write, so no rebuild is requested for it.
    if (!editor.effectSegmentIndex(layerId))
        return;
    writeProject(editor, [&](model::TimelineProject& project) {
        for (model::EffectSegment& segment : project.effectSegments) {
            if (segment.id == layerId) {
                segment.filterIntensity = intensity;
                break;
            }
        }
    });
    requestVisualRebuild(editor);
}

}  // namespace glimra::inspectors
