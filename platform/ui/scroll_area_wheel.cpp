/*
 * Filters wheel events for the whole application and redirects those aimed at a slider or combo
 * box inside one scroll area to that area's scroll bar.
 */
#include "platform/ui/scroll_area_wheel.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace glimra::ui {
namespace {

// Watches the application's wheel events for those that reach a value control inside its area.
class WheelGuard final : public QObject {
public:
    // As the area's child, the guard is deleted with it, and Qt then drops the filter.
    explicit WheelGuard(QScrollArea& area) : QObject(&area), area_(area) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!qobject_cast<QAbstractSlider*>(widget) && !qobject_cast<QComboBox*>(widget))
            return false;
        // A scroll bar is itself a QAbstractSlider. Letting it through also stops recursion,
        // because the event sent below passes this filter again.
        if (qobject_cast<QScrollBar*>(widget) || !area_.isAncestorOf(widget))
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        QScrollBar* bar = area_.verticalScrollBar();
        // With no vertical range to scroll, the wheel goes to the horizontal bar.
        if (bar->maximum() == bar->minimum())
            bar = area_.horizontalScrollBar();
        QApplication::sendEvent(bar, wheel);
        // Consumes the event, so the control never sees it and keeps its value.
        return true;
    }

private:
    QScrollArea& area_;
};

}  // namespace

void scrollAreaKeepsTheWheel(QScrollArea& area) {
    new WheelGuard(area);
}

}  // namespace glimra::ui
