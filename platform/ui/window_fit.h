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

// Gives `window` the content size `size` from where its frame stands now, moved and shrunk as
// fittedFrame says for its screen's available area, in one geometry change, so the window system
// never sees it reach past the edge. Its minimum size gives way where the screen is smaller.
// Without a screen it is only resized.
void resizeWithinScreen(QWidget& window, const QSize& size);

// resizeWithinScreen at the window's present size: a window that reaches past its screen's
// available area is brought inside it. Does nothing to a window that fits.
void fitWindowToScreen(QWidget& window);

}  // namespace glimra::ui
