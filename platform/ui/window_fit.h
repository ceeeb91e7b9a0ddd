#pragma once

#include <optional>

#include <QRect>
#include <QSize>

class QMessageBox;
class QWidget;

// Keeps a top-level window on its screen: a window sized or moved for its content (the editor
// opening from the recorder's place, say) is brought inside the screen's available area, the
// desktop's panels left free. And gives an alert the width its title needs.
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

// The largest content size `window` can have inside its screen's available area: the area less
// the window's decorations as the window system reports them. Nothing without a screen.
std::optional<QSize> contentRoomOnScreen(const QWidget& window);

// resizeWithinScreen at the window's present size: a window that reaches past its screen's
// available area is brought inside it. Does nothing to a window that fits.
void fitWindowToScreen(QWidget& window);

// Makes `box` at least as wide as its window title needs in a window manager's title bar, beside
// the bar's buttons: a box whose text is shorter than its title would otherwise be sized to little
// more than the title and have it cut short there.
void leaveRoomForTitle(QMessageBox& box);

// The least width leaveRoomForTitle gives a box with the title `title`.
int titleRoom(const QString& title);

}  // namespace glimra::ui
