#pragma once

class QScrollArea;

// Inside a scroll area the wheel scrolls the area: a slider or a combo box under the pointer hands
// the wheel to the area's scroll bar instead of changing its value, so that scrolling through a
// panel never edits what it passes over. Holds for the area's widgets made now and later.
//
// Thread: GUI.
namespace glimra::ui {

// The guard lives as long as `area`.
void scrollAreaKeepsTheWheel(QScrollArea& area);

}  // namespace glimra::ui
