/*
 * Fits windows to the screen by working on the outer frame, decorations included, and converting
 * back to content size only when the geometry is set. fittedFrame does the arithmetic on plain
 * rectangles; the window functions supply it with measured values. The title functions separately
 * widen a message box through its layout.
 */
#include "platform/ui/window_fit.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QWidget>

namespace glimra::ui {

QRect fittedFrame(const QRect& frame, const QSize& minimum, const QRect& available) {
    if (available.isEmpty())
        return frame;
    // Both terms are capped by the area, so the result never exceeds it and the clamps below get a
    // valid range. With 1280 available and a minimum of 800, a width of 1600 becomes 1280 and 500
    // becomes 800.
    const int width =
        std::max(std::min(frame.width(), available.width()), std::min(minimum.width(), available.width()));
    const int height =
        std::max(std::min(frame.height(), available.height()), std::min(minimum.height(), available.height()));
    // Uses left plus width because QRect::right() is one less than that. In an area from 0 to
    // 1280, a frame 1000 wide at 600 moves to 280.
    const int x = std::clamp(frame.x(), available.left(), available.left() + available.width() - width);
    const int y = std::clamp(frame.y(), available.top(), available.top() + available.height() - height);
    return QRect(x, y, width, height);
}

void resizeWithinScreen(QWidget& window, const QSize& size) {
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    // The decorations around the content, as the window system reports them (none without one).
    const QPoint contentOffset = client.topLeft() - frame.topLeft();
    const QSize decorations = frame.size() - client.size();
    const QRect wanted(frame.topLeft(), size + decorations);
    const QScreen* screen = window.screen();
    const QRect fitted =
        screen ? fittedFrame(wanted, window.minimumSize() + decorations, screen->availableGeometry()) : wanted;
    if (fitted == frame)
        return;
    const QSize content = fitted.size() - decorations;
    // Must precede setGeometry, since Qt holds a window to its minimum size. The lowered minimum
    // stays in force afterwards.
    window.setMinimumSize(window.minimumSize().boundedTo(content));
    window.setGeometry(QRect(fitted.topLeft() + contentOffset, content));
}

std::optional<QSize> contentRoomOnScreen(const QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen)
        return std::nullopt;
    const QSize decorations = window.frameGeometry().size() - window.geometry().size();
    return screen->availableGeometry().size() - decorations;
}

void fitWindowToScreen(QWidget& window) {
    resizeWithinScreen(window, window.size());
}

int titleRoom(const QString& title) {
    // Title bars draw their text bold and somewhat larger than the application's text, between the
    // window's icon and up to three buttons.
    constexpr int kTitleBarButtons = 160;
    QFont font = QApplication::font();
    font.setBold(true);
    const int text = QFontMetrics(font).horizontalAdvance(title);
    // A quarter is added for the larger title text: 200 pixels measured gives 200 + 50 + 160 =
    // 410.
    return text + text / 4 + kTitleBarButtons;
}

void leaveRoomForTitle(QMessageBox& box) {
    // The title is measured now, so it must be set before this call. The spacer goes in a new row
    // across the columns, adding width but no height of its own, and the grid owns it.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    // The box sizes itself from its layout's least width when it is shown.
    grid->addItem(new QSpacerItem(titleRoom(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace glimra::ui
