#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// Keeps a top-level window on its screen: a window sized or moved for its content (the editor
// opening from the recorder's place, say) is brought inside the screen's available area, the
// desktop's panels left free.
//
// Thread: GUI.
namespace glimra::ui {

// `frame` (the window with its decorations) moved, and shrunk where it is larger, to lie inside
// `available`; never smaller than `minimum` unless the area itself is smaller. A frame that fits
// is returned unchanged.
QRect fittedFrame(const QRect& frame, const QSize& minimum, const QRect& available);

// Applies fittedFrame to `window` on its screen's available area; its minimum size gives way where
// the screen is smaller. Does nothing without a screen.
void fitWindowToScreen(QWidget& window);

}  // namespace glimra::ui
