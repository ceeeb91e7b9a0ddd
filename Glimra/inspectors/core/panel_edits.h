#pragma once

#include <functional>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/model/effect_segment.h"
#include "platform/foundation/uuid.h"

// The steps the editor's side panels share when they change the project: a user's edit as one undo
// step, a direct write without an undo step (for the later writes of one edit), the visual rebuild request that follows
// a change, the selection of one effect segment, and the addition of a new effect segment as one undo step.
//
// Thread: main (the editor's thread).
namespace glimra::inspectors {

// Changes the editor's project in place as one publication, without an undo step; the project is
// marked unsaved when the change changed anything.
void writeProject(editor::TimelineEditor& editor, const std::function<void(model::TimelineProject&)>& change);

// A change the user makes with a control: when it changes anything, records one undo step (or joins
// the open undo group of a drag), then writes the change as writeProject does.
void editProjectAsUser(editor::TimelineEditor& editor, const std::function<void(model::TimelineProject&)>& change);

// Asks for a visual-style rebuild from a main-queue task, so the request runs after the current
// action has returned and sees the whole change, the selection included.
void requestVisualRebuild(editor::TimelineEditor& editor);

// Selects the effect segment and clears the clip, picture-in-picture and layout transition
// selections, in that order. The track and caption selections stay.
void selectEffectSegment(editor::TimelineEditor& editor, Uuid id);

// Takes one undo step, appends the segment, puts the effect segments back into the editor's effect
// order, requests a visual rebuild and selects the new segment.
void addEffectSegment(editor::TimelineEditor& editor, const model::EffectSegment& segment);

}  // namespace glimra::inspectors
