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
constexpr double kLabelBaseline = 11;
}  // namespace

AutoZoomLane::AutoZoomLane(QWidget* parent) : TiledLane(parent) {}

void AutoZoomLane::setContent(std::vector<model::ZoomPanKeyframe> keyframes, double pps) {
    if (keyframes == keyframes_ && pps == pps_)
        return;
    keyframes_ = std::move(keyframes);
    pps_ = pps;
    invalidate();
}

QPointF AutoZoomLane::labelOrigin() const {
    return {visibleLeft(*this) + 4.0, kLabelBaseline};
}

QRect AutoZoomLane::labelArea() const {
    const QFontMetricsF metrics(timelineFont(8, QFont::Medium));
    const QPointF origin = labelOrigin();
    const QRectF box(origin.x(), origin.y() - metrics.ascent(), metrics.horizontalAdvance(tr("Auto-Zoom")),
                     metrics.height());
    return box.adjusted(-3, -3, 3, 3).toAlignedRect();  // with room for the glyphs' overhang
}

void AutoZoomLane::paintContent(QPainter& painter, const QRect& area) {
    paintLayers(painter, area, false);
}

void AutoZoomLane::paintFixed(QPainter& painter, const QRect& exposed) {
    // The name lies under the curve: the part of the lane behind it is drawn again with it.
    const QRect behind = labelArea().intersected(exposed);
    if (behind.isEmpty())
        return;
    painter.save();
    painter.setClipRect(behind);
    painter.fillRect(behind, hexColour(kTimelineBackground));
    paintLayers(painter, behind, true);
    painter.restore();
}

void AutoZoomLane::paintLayers(QPainter& painter, const QRect& area, bool withLabel) {
    painter.setRenderHint(QPainter::Antialiasing);
    // Rounded ends: only the part of the lane near the area is clipped, as a path as long as the
    // whole lane would be slow to rasterise; its cut edges lie outside the area. Away from the
    // lane's ends that shape covers the whole area, so no clip is needed there.
    const QRectF near = QRectF(rect()).intersected(QRectF(area).adjusted(-8, 0, 8, 0));
    if (near.left() < area.left() - kCornerRadius && near.right() > area.right() + 1 + kCornerRadius) {
        painter.setClipRect(near.toAlignedRect(), Qt::IntersectClip);
    } else {
        QPainterPath clip;
        clip.addRoundedRect(near, kCornerRadius, kCornerRadius);
        painter.setClipPath(clip, Qt::IntersectClip);
    }
    painter.fillRect(area, hexColour(kSystemOrange, 0.08));
    if (withLabel) {
        painter.setFont(timelineFont(8, QFont::Medium));
        painter.setPen(QColor(255, 255, 255, 77));
        painter.drawText(labelOrigin(), tr("Auto-Zoom"));
    }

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
