#pragma once

#include "Glimra/editor_window/core/editor_key_dispatch.h"

class QKeyEvent;

// Turns a Qt key event into the editor's key press: Ctrl is command, Meta control, Alt option;
// Backspace is Delete and Delete is Forward Delete; a letter is lower case unless shift is held.
//
// Thread: GUI.
namespace glimra::editor_window {

EditorKeyPress editorKeyPress(const QKeyEvent& event);

}  // namespace glimra::editor_window
