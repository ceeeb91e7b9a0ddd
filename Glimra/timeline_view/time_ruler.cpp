/*
 * Draws the time scale as tick lines with labels under the major ones. setScale() stores the
 * duration and scale and drops the tiles; paintContent() then asks for the ticks near each missing
 * stretch and draws just those.
 */
#include "Glimra/timeline_view/time_ruler.h"

#include <QPainter>

#include "Glimra/timeline_view/core/ruler_geometry.h"
#include "Glimra/timeline_view/lane_painting.h"

namespace glimra::timeline_view {

namespace {
// A label is centred on its tick, this far either side.
constexpr double kLabelHalfWidth = 30;
}  // namespace

TimeRuler::TimeRuler(QWidget* parent) : TiledLane(parent) {}

void TimeRuler::setScale(double duration, double pps) {
    // The view calls this on every content update, a mere selection change included, so equal
    // values keep the tiles.
    if (duration == duration_ && pps == pps_)
        return;
    duration_ = duration;
    pps_ = pps;
    invalidate();
}

void TimeRuler::paintContent(QPainter& painter, const QRect& area) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(area, hexColour(0x141414));
    painter.setFont(timelineFont(9, QFont::Medium, true));
    const double labelY = height() - 6;
    // A label belongs to its tick but may stick out into the next run of tiles. With a run
    // starting at x 248, a label centred at 240 has a box up to 270, so that tick is drawn here
    // too; otherwise its label would be cut at the seam.
    const int reach = static_cast<int>(kLabelHalfWidth) + 1;  // labels of ticks just outside reach in
    for (const auto& tick : rulerTicks(duration_, pps_, exposedTimeRange(area.adjusted(-reach, 0, reach, 0), pps_))) {
        painter.setPen(QPen(QColor(255, 255, 255, tick.major ? 153 : 64), tick.major ? 1.5 : 1.0));
        painter.drawLine(QPointF(tick.x, 0), QPointF(tick.x, tick.major ? kMajorTickLength : kMinorTickLength));
        if (tick.major) {
            painter.setPen(QColor(255, 255, 255, 128));
            const QString label = QString::fromStdString(tick.label);
            const double centre = rulerLabelCentre(tick.x, painter.fontMetrics().horizontalAdvance(label));
            const QRectF box(centre - kLabelHalfWidth, labelY - 7, 2 * kLabelHalfWidth, 14);
            painter.drawText(box, Qt::AlignCenter, label);
        }
    }
}

}  // namespace glimra::timeline_view
