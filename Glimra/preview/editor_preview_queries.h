#pragma once

// The timeline editor's answers to the preview builders and the panel tracker, read from the
// editor's current project.
//
// Thread: main. The editor must outlive it.

#include <functional>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/preview/panel_layout_tracker.h"
#include "Glimra/preview/preview_video_build.h"

namespace glimra::preview {

class EditorPreviewQueries : public PreviewEditorQueries {
public:
    // The layout state in force at a time is the editor's layout-transition chain query, handed in
    // by the caller that wires the preview to the editor.
    using LayoutStateAt = std::function<model::LayoutState(double time)>;

    EditorPreviewQueries(const editor::TimelineEditor& editor, LayoutStateAt layoutStateAt);

    model::LayoutState effectiveLayoutState(double time) const override { return layoutStateAt_(time); }
    double sideBySideRatio(double time) const override { return editor_.sideBySideRatio(time); }
    std::vector<model::EffectSegment> effectiveEffectSegments() const override {
        return editor_.effectiveEffectSegments();
    }
    model::Size previewBaseRenderSize() const override;
    model::Size previewRenderSize() const override { return editor_.previewRenderSize(); }

private:
    const editor::TimelineEditor& editor_;
    LayoutStateAt layoutStateAt_;
};

// The tracker's view of the editor: its published panel layout, its playhead and its project.
PanelLayoutTracker::Host panelTrackerHost(editor::TimelineEditor& editor, const PreviewEditorQueries& queries);

}  // namespace glimra::preview
