#include "Glimra/timeline_view/auto_zoom_lane.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "Glimra/timeline_view/core/zoom_curve.h"
#include "Glimra/timeline_view/lane_painting.h"

namespace glimra::timeline_view {

namespace {
constexpr uint32_t kSystemOrange = 0xFF9500;
constexpr double kCornerRadius = 4;
}  // namespace

AutoZoomLane::AutoZoomLane(QWidget* parent) : LabelledTiledLane(tr("Auto-Zoom"), parent) {}

void AutoZoomLane::setContent(std::vector<model::ZoomPanKeyframe> keyframes, double pps) {
    if (keyframes == keyframes_ && pps == pps_)
        return;
    keyframes_ = std::move(keyframes);
    pps_ = pps;
    invalidate();
}

void AutoZoomLane::paintLayers(QPainter& painter, const QRect& area, bool withName) const {
    painter.setRenderHint(QPainter::Antialiasing);
    clipToLaneEnds(painter, rect(), area, kCornerRadius);
    painter.fillRect(area, hexColour(kSystemOrange, 0.08));
    if (withName)
        drawName(painter, QColor(255, 255, 255, 77));

    const auto all = zoomCurvePoints(keyframes_, pps_, height());
    if (all.empty())
        return;
    // Only the stretch of the curve over the area, with one keyframe either side: a path across
    // the whole lane is slow to rasterise at a high zoom.
    const double left = area.left() - 4;
    const double right = area.right() + 4;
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
