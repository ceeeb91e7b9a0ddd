#pragma once

// The timeline editor's answers to the preview builders and the panel tracker, read from the
// editor's current project.
//
// Thread: main. The editor must outlive it.

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/preview/panel_layout_tracker.h"
#include "Glimra/preview/preview_video_build.h"

namespace glimra::preview {

class EditorPreviewQueries : public PreviewEditorQueries {
public:
    explicit EditorPreviewQueries(const editor::TimelineEditor& editor) : editor_(editor) {}

    model::LayoutState effectiveLayoutState(double time) const override { return editor_.layoutState(time); }
    double sideBySideRatio(double time) const override { return editor_.sideBySideRatio(time); }
    std::vector<model::EffectSegment> effectiveEffectSegments() const override {
        return editor_.effectiveEffectSegments();
    }
    model::Size previewBaseRenderSize() const override;
    model::Size previewRenderSize() const override { return editor_.previewRenderSize(); }

private:
    const editor::TimelineEditor& editor_;
};

// The tracker's view of the editor: its published panel layout, its playhead and its project.
PanelLayoutTracker::Host panelTrackerHost(editor::TimelineEditor& editor, const PreviewEditorQueries& queries);

}  // namespace glimra::preview
