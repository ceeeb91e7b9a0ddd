// The film look of a filter layer: the filter panel's assignment to an effect segment.
#include "Glimra/editor/timeline_editor.h"
#include "Glimra/render/cinematic_filter.h"

namespace glimra::editor {

void TimelineEditor::setEffectSegmentFilter(Uuid id, PreviewRebuildReason reason, bool record,
                                            const render::CinematicFilter& filter) {
    // During a live edit of the segment its step was recorded when the edit began.
    if (record && !activeEffectSegmentLiveEdits_.contains(id))
        recordUndoStep();
    const auto& segments = project_.value().effectSegments;
    size_t index = 0;
    while (index < segments.size() && segments[index].id != id)
        ++index;
    if (index == segments.size())
        return;
    changeProject([&](model::TimelineProject& project) { project.effectSegments[index].filterId = filter.id; });
    scheduleRebuildLater(reason);
}

}  // namespace glimra::editor
