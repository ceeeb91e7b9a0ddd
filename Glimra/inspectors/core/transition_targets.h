#pragma once

#include <vector>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/model/layout_transition.h"
#include "Glimra/model/video_layout.h"

// The layouts a canvas offers, and the rules of the transitions panel: the layout in force at the
// playhead ("From"), the targets it offers ("To"), keeping the chosen target valid, and adding a
// transition at the playhead.
//
// Thread: main (the editor's thread); canvasOptions is pure.
namespace glimra::inspectors {

// Five layouts, all with stack ratio 0.6: "Screen", "Camera", "PiP (Camera)", "PiP (Screen)", then
// "Side by Side" on a horizontal canvas or "Stacked" on a vertical one.
std::vector<model::LayoutState> canvasOptions(model::CanvasOrientation orientation);

// The panel's target when it opens: "Camera".
model::LayoutState initialTransitionTarget();

// The layout that has begun at the playhead, as the preset of its name.
model::LayoutState currentTransitionLayout(editor::TimelineEditor& editor);
// The canvas's options without the current layout, in order.
std::vector<model::LayoutState> targetLayoutOptions(editor::TimelineEditor& editor);
// `selected` when it is an option and differs from the current layout, else the first option that
// differs.
model::LayoutState syncTargetLayout(editor::TimelineEditor& editor, const model::LayoutState& selected);

// Adds a transition of the style at the playhead to the target (one undo step; the editor refuses a
// target equal to the layout in force) and returns the target to show afterwards.
model::LayoutState addTransitionAtPlayhead(editor::TimelineEditor& editor, const model::LayoutState& target,
                                           model::LayoutTransitionStyle style);

}  // namespace glimra::inspectors
