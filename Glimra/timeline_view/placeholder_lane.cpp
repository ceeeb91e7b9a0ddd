#include "Glimra/timeline_view/placeholder_lane.h"

#include <QPaintEvent>
#include <QPainter>

#include "Glimra/timeline_view/lane_painting.h"

namespace glimra::timeline_view {

PlaceholderLane::PlaceholderLane(QString label, QColor tint, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), tint_(tint) {}

void PlaceholderLane::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), tint_);
    painter.fillRect(QRectF(event->rect().left(), height() - 1, event->rect().width(), 1), QColor(255, 255, 255, 26));
    // The name stays at the lane's visible left edge.
    painter.setFont(timelineFont(8, QFont::Medium));
    painter.setPen(QColor(255, 255, 255, 77));
    painter.drawText(QPointF(visibleLeft(*this) + 6, 12), label_);
}

}  // namespace glimra::timeline_view
