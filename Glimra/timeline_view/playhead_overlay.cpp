/*
 * Paints the playhead line, its triangular head, the time label and an optional snap line, and
 * works out which strips a change touches. setState measures each area before and after storing
 * the new values and repaints both, so the area functions must cover all that paintEvent draws;
 * anything outside them would leave traces behind. Positions are relative to the playhead: a time
 * t lies at (t - currentTime_) * pps_ + playheadX_.
 */
#include "Glimra/timeline_view/playhead_overlay.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "Glimra/timeline_view/core/lane_list.h"
#include "Glimra/timeline_view/core/ruler_geometry.h"
#include "Glimra/timeline_view/core/timeline_scale.h"
#include "Glimra/timeline_view/lane_painting.h"

namespace glimra::timeline_view {

namespace {

// The label sits in the strip above the lanes, the head just under it.
constexpr double kLabelCentreY = kPlayheadLabelStripHeight / 2;
// The head is 10 tall, so a centre 5 below the strip puts its top on the strip's lower edge.
constexpr double kHeadCentreY = kPlayheadLabelStripHeight + 5;

// A line as tall as the timeline, filled in pieces of a few rows: the raster engine hands a fill
// of many rows to a thread pool and waits for it, which costs more than the fill itself.
void fillTall(QPainter& painter, const QRectF& line, const QColor& colour) {
    constexpr double kPieceHeight = 24;
    for (double top = line.top(); top < line.bottom(); top += kPieceHeight)
        painter.fillRect(QRectF(line.left(), top, line.width(), std::min(kPieceHeight, line.bottom() - top)), colour);
}

}  // namespace

PlayheadOverlay::PlayheadOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void PlayheadOverlay::setState(double playheadX, double currentTime, double pps, std::optional<double> snapLineTime) {
    // The area functions read the fields, so the old areas must be taken before the fields are
    // overwritten.
    const QRect oldPlayhead = playheadArea();
    const QRect oldLabel = labelArea();
    const auto oldSnapLine = snapLineArea();
    // The label is compared by time and position, not by area: new digits can measure the same as
    // the old ones, and the area would then hide the change.
    const bool labelChanged = currentTime != currentTime_ || playheadX != playheadX_;
    playheadX_ = playheadX;
    currentTime_ = currentTime;
    pps_ = pps;
    snapLineTime_ = snapLineTime;
    if (playheadArea() != oldPlayhead) {
        update(oldPlayhead);
        update(playheadArea());
    }
    if (labelChanged) {
        update(oldLabel);
        update(labelArea());
    }
    // The snap line moves on screen when the playhead's time or the scale changes, even if its own
    // time does not, so its area is what counts.
    if (snapLineArea() != oldSnapLine) {
        if (oldSnapLine)
            update(*oldSnapLine);
        if (const auto area = snapLineArea())
            update(*area);
    }
}

void PlayheadOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

QRect PlayheadOverlay::playheadArea() const {
    // The glow is the widest part of the line, the head the widest of all.
    return QRectF(playheadX_ - 8, 0, 16, height()).toAlignedRect();
}

QRect PlayheadOverlay::labelArea() const {
    // Font and text must match those in paintEvent. The margins of 8 and 4 exceed the 5 and 2 of
    // the drawn box, leaving room for its smoothed edges.
    const QFont font = timelineFont(9, QFont::Medium, true);
    const QString text = QString::fromStdString(formatPreciseTime(currentTime_));
    const QSizeF size = QFontMetricsF(font).size(Qt::TextSingleLine, text);
    return QRectF(playheadX_ - size.width() / 2 - 8, kLabelCentreY - size.height() / 2 - 4, size.width() + 16,
                  size.height() + 8)
        .toAlignedRect();
}

std::optional<QRect> PlayheadOverlay::snapLineArea() const {
    if (!snapLineTime_)
        return std::nullopt;
    // With the playhead at x 150 and 10 s, a scale of 60 and a snap at 12 s, x is 2 * 60 + 150 =
    // 270 and the area runs from 268 to 272.
    const double x = (*snapLineTime_ - currentTime_) * pps_ + playheadX_;
    if (!std::isfinite(x))
        return std::nullopt;
    // A snap line outside the widget gives an empty rectangle here, so there is nothing to repaint
    // for it.
    return QRectF(x - 2, 0, 4, height()).toAlignedRect().intersected(rect());
}

void PlayheadOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    if (snapLineTime_) {
        const double x = (*snapLineTime_ - currentTime_) * pps_ + playheadX_;
        fillTall(painter, QRectF(x - 0.75, 0, 1.5, h), hexColour(0xFFCC00));
    }
    const QColor red = hexColour(0xFF3B30);
    // The glow goes down first so that the solid line covers its middle.
    fillTall(painter, QRectF(playheadX_ - 3, 0, 6, h), hexColour(0xFF3B30, 0.12));  // the line's glow
    fillTall(painter, QRectF(playheadX_ - 1, 0, 2, h), red);

    const auto corners = playheadTriangle(playheadX_ - 7, kHeadCentreY - 5, 14, 10);
    QPainterPath head;
    head.moveTo(corners[0].x, corners[0].y);
    head.lineTo(corners[1].x, corners[1].y);
    head.lineTo(corners[2].x, corners[2].y);
    head.closeSubpath();
    painter.fillPath(head, red);

    const QFont font = timelineFont(9, QFont::Medium, true);
    const QString text = QString::fromStdString(formatPreciseTime(currentTime_));
    const QSizeF textSize = QFontMetricsF(font).size(Qt::TextSingleLine, text);
    const QRectF box(playheadX_ - textSize.width() / 2 - 5, kLabelCentreY - textSize.height() / 2 - 2,
                     textSize.width() + 10, textSize.height() + 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 179));
    painter.drawRoundedRect(box, 3, 3);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 230));
    painter.drawText(box, Qt::AlignCenter, text);
}

}  // namespace glimra::timeline_view
