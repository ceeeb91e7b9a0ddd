#include "Glimra/timeline_view/auto_zoom_lane.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include "Glimra/timeline_view/core/zoom_curve.h"
#include "Glimra/timeline_view/lane_painting.h"

namespace glimra::timeline_view {

namespace {
constexpr uint32_t kSystemOrange = 0xFF9500;
}

AutoZoomLane::AutoZoomLane(QWidget* parent) : QWidget(parent) {}

void AutoZoomLane::setContent(std::vector<model::ZoomPanKeyframe> keyframes, double pps) {
    keyframes_ = std::move(keyframes);
    pps_ = pps;
    update();
}

void AutoZoomLane::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Rounded ends: only the part of the lane near what is exposed is clipped, as a path as long
    // as the whole lane would be slow to rasterise; its cut edges lie outside the exposed area.
    const QRectF near = QRectF(rect()).intersected(QRectF(event->rect()).adjusted(-8, 0, 8, 0));
    QPainterPath clip;
    clip.addRoundedRect(near, 4, 4);
    painter.setClipPath(clip);
    painter.fillRect(event->rect(), hexColour(kSystemOrange, 0.08));
    painter.setFont(timelineFont(8, QFont::Medium));
    painter.setPen(QColor(255, 255, 255, 77));
    painter.drawText(QPointF(visibleLeft(*this) + 4, 11), tr("Auto-Zoom"));

    const auto all = zoomCurvePoints(keyframes_, pps_, height());
    if (all.empty())
        return;
    // Only the stretch of the curve over the exposed area, with one keyframe either side: a path
    // across the whole lane is slow to rasterise at a high zoom.
    const double left = event->rect().left() - 4;
    const double right = event->rect().right() + 4;
    size_t first = 0;
    while (first + 1 < all.size() && all[first + 1].x < left)
        ++first;
    size_t last = first;
    while (last + 1 < all.size() && all[last].x <= right)
        ++last;
    const std::vector<Point> points(all.begin() + static_cast<std::ptrdiff_t>(first),
                                    all.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    QPainterPath line;
    line.moveTo(points.front().x, points.front().y);
    for (size_t i = 1; i < points.size(); ++i)
        line.lineTo(points[i].x, points[i].y);
    // The band closes down to the bottom edge under the first and last keyframe drawn.
    QPainterPath band = line;
    band.lineTo(points.back().x, height());
    band.lineTo(points.front().x, height());
    band.closeSubpath();
    painter.fillPath(band, hexColour(kSystemOrange, 0.15));
    painter.strokePath(line, QPen(hexColour(kSystemOrange, 0.6), 1.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(hexColour(kSystemOrange));
    for (const auto& point : points)
        painter.drawEllipse(QPointF(point.x, point.y), 2.5, 2.5);
}

}  // namespace glimra::timeline_view
