#include "platform/ui/window_fit.h"

#include <algorithm>

#include <QScreen>
#include <QWidget>

namespace glimra::ui {

QRect fittedFrame(const QRect& frame, const QSize& minimum, const QRect& available) {
    if (available.isEmpty())
        return frame;
    const int width =
        std::max(std::min(frame.width(), available.width()), std::min(minimum.width(), available.width()));
    const int height =
        std::max(std::min(frame.height(), available.height()), std::min(minimum.height(), available.height()));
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
    window.setMinimumSize(window.minimumSize().boundedTo(content));
    window.setGeometry(QRect(fitted.topLeft() + contentOffset, content));
}

void fitWindowToScreen(QWidget& window) {
    resizeWithinScreen(window, window.size());
}

}  // namespace glimra::ui
