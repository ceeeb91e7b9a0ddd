#include "Glimra/timeline_view/time_ruler.h"

#include <QPaintEvent>
#include <QPainter>

#include "Glimra/timeline_view/core/ruler_geometry.h"
#include "Glimra/timeline_view/lane_painting.h"

namespace glimra::timeline_view {

TimeRuler::TimeRuler(QWidget* parent) : QWidget(parent) {}

void TimeRuler::setScale(double duration, double pps) {
    duration_ = duration;
    pps_ = pps;
    update();
}

void TimeRuler::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(event->rect(), hexColour(0x141414));
    painter.setFont(timelineFont(9, QFont::Medium, true));
    const double labelY = height() - 6;
    for (const auto& tick : rulerTicks(duration_, pps_, exposedTimeRange(event->rect(), pps_))) {
        painter.setPen(QPen(QColor(255, 255, 255, tick.major ? 153 : 64), tick.major ? 1.5 : 1.0));
        painter.drawLine(QPointF(tick.x, 0), QPointF(tick.x, tick.major ? kMajorTickLength : kMinorTickLength));
        if (tick.major) {
            painter.setPen(QColor(255, 255, 255, 128));
            const QRectF box(tick.x - 30, labelY - 7, 60, 14);
            painter.drawText(box, Qt::AlignCenter, QString::fromStdString(tick.label));
        }
    }
}

}  // namespace glimra::timeline_view
