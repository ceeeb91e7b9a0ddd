#include "Glimra/timeline_view/playhead_overlay.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "Glimra/timeline_view/core/ruler_geometry.h"
#include "Glimra/timeline_view/core/timeline_scale.h"
#include "Glimra/timeline_view/lane_painting.h"

namespace glimra::timeline_view {

namespace {

// The label's upper half stands above the timeline in the original layout; here the overlay
// starts at the timeline's top, so the label sits just inside it.
constexpr double kLabelCentreY = 8;
constexpr double kHeadCentreY = 22;

}  // namespace

PlayheadOverlay::PlayheadOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void PlayheadOverlay::setState(double playheadX, double currentTime, double pps, std::optional<double> snapLineTime) {
    playheadX_ = playheadX;
    currentTime_ = currentTime;
    pps_ = pps;
    snapLineTime_ = snapLineTime;
    update();
}

void PlayheadOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    if (snapLineTime_) {
        const double x = (*snapLineTime_ - currentTime_) * pps_ + playheadX_;
        painter.fillRect(QRectF(x - 0.75, 0, 1.5, h), hexColour(0xFFCC00));
    }
    const QColor red = hexColour(0xFF3B30);
    painter.fillRect(QRectF(playheadX_ - 3, 0, 6, h), hexColour(0xFF3B30, 0.12));  // the line's glow
    painter.fillRect(QRectF(playheadX_ - 1, 0, 2, h), red);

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
