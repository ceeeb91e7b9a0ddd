/*
 * Fills the requested area with the tint and a hairline along the bottom, and draws the label in a
 * separate step because its position follows the visible edge.
 */
#include "Glimra/timeline_view/placeholder_lane.h"

#include <QPainter>

#include "Glimra/timeline_view/lane_painting.h"

namespace glimra::timeline_view {

PlaceholderLane::PlaceholderLane(QString label, QColor tint, QWidget* parent)
    : TiledLane(parent), label_(std::move(label)), tint_(tint) {}

void PlaceholderLane::paintContent(QPainter& painter, const QRect& area) {
    painter.fillRect(area, tint_);
    painter.fillRect(QRectF(area.left(), height() - 1, area.width(), 1), QColor(255, 255, 255, 26));
}

void PlaceholderLane::paintFixed(QPainter& painter, const QRect&) {
    // The name stays at the lane's visible left edge.
    painter.setFont(timelineFont(8, QFont::Medium));
    painter.setPen(QColor(255, 255, 255, 77));
    // The 12 is the text's baseline, not its top.
    painter.drawText(QPointF(visibleLeft(*this) + 6, 12), label_);
}

}  // namespace glimra::timeline_view
