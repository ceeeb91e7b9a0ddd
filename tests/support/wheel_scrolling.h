#pragma once

#include <QApplication>
#include <QScrollArea>
#include <QWheelEvent>
#include <QWidget>

// Scrolling as a user does it, with the wheel over a scroll area.
namespace glimra::testing {

// Turns the wheel over `area`, down and then up, a notch at a time, until `item` (inside the area's
// content) is wholly in view; false when it never is.
inline bool wheelIntoView(QScrollArea& area, const QWidget& item) {
    QWidget& viewport = *area.viewport();
    const auto inView = [&] { return viewport.rect().contains(QRect(item.mapTo(&viewport, QPoint()), item.size())); };
    for (const int notch : {-120, 120}) {
        for (int turn = 0; turn < 40 && !inView(); ++turn) {
            const QPointF at = viewport.rect().center();
            QWheelEvent wheel(at, viewport.mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(&viewport, &wheel);
        }
    }
    return inView();
}

}  // namespace glimra::testing
