#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/editor_window/core/editor_key_dispatch.h"
#include "Glimra/model/effect_segment.h"
#include "Glimra/model/timeline_project.h"

// The editor window's small operations on the open project's editor, shared by its keys, its clip
// context toolbar and its inline panels.
//
// Thread: main (the editor's thread).
namespace glimra::editor_window {

// True when at least two tracks hold a clip; empty tracks do not count, types do not matter.
bool canAddPiP(const model::TimelineProject& project);
// Adds a picture-in-picture segment (primary under secondary) from the playhead to 5 s later or the
// project's end, whichever comes first; nothing when that range is empty. Does not ask canAddPiP.
void addPiPAtPlayhead(editor::TimelineEditor& editor);
// Deletes the first selected item of: layout transition, effect segment, picture-in-picture
// segment, clip. A clip closes its gap unless `keepGap`. The identifiers are not looked up here.
void deleteSelection(editor::TimelineEditor& editor, bool keepGap);
// Duplicates the selected effect segment when there is one, else the selected clip.
void duplicateSelection(editor::TimelineEditor& editor);
// Copies the clip the selection (or, failing that, the playhead) names and ripple-deletes it;
// nothing without such a clip.
void cutClip(editor::TimelineEditor& editor);

// The effect segment the settings panel edits: the first with the id, when its type is not filter.
std::optional<model::EffectSegment> selectedEffectSettingsSegment(const model::TimelineProject& project,
                                                                  const std::optional<Uuid>& selectedId);

// What the key commands need of the window around the editor.
struct EditorCommandContext {
    editor::TimelineEditor& editor;
    // The main window's width for zoom to fit; nothing when the application shows none.
    std::function<std::optional<double>()> mainWindowWidth;
};

// Runs a key command on the editor at once; only the save ends later, in the project store.
void runEditorCommand(EditorCommand command, EditorCommandContext& context);

}  // namespace glimra::editor_window
