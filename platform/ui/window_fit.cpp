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

void fitWindowToScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr)
        return;
    const QRect frame = window.frameGeometry();
    const QSize decorations = frame.size() - window.size();
    const QRect fitted = fittedFrame(frame, window.minimumSize() + decorations, screen->availableGeometry());
    if (fitted == frame)
        return;
    const QSize content = fitted.size() - decorations;
    window.setMinimumSize(window.minimumSize().boundedTo(content));
    window.resize(content);
    window.move(fitted.topLeft());
}

}  // namespace glimra::ui
