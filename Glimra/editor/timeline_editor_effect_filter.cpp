// The film look of a filter layer: the filter panel's assignment to an effect segment.
#include "Glimra/editor/timeline_editor.h"
#include "Glimra/render/cinematic_filter.h"

namespace glimra::editor {

void TimelineEditor::setEffectSegmentFilter(Uuid id, PreviewRebuildReason reason, bool record,
                                            const render::CinematicFilter& filter) {
    setEffectParameter(id, reason, record, [&filter](model::EffectSegment& segment) { segment.filterId = filter.id; });
}

}  // namespace glimra::editor
