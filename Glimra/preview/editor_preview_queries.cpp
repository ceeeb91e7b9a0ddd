/*
 * Converts the editor's base render size to the model's floating-point size and gathers what the
 * panel tracker reads from the editor.
 */
#include "Glimra/preview/editor_preview_queries.h"

namespace glimra::preview {

model::Size EditorPreviewQueries::previewBaseRenderSize() const {
    const editor::RenderSize size = editor_.previewBaseRenderSize();
    return {double(size.width), double(size.height)};
}

PanelLayoutTracker::Host panelTrackerHost(editor::TimelineEditor& editor, const PreviewEditorQueries& queries) {
    // The project is asked for at each call through a captured reference, so the editor must
    // outlive the host.
    return {editor.panelLayout(), editor.playback().currentTime(),
            [&editor]() -> const model::TimelineProject& { return editor.currentProject(); }, queries};
}

}  // namespace glimra::preview
