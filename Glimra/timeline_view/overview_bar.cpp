/*
 * Draws the project map in two layers and turns pointer positions into seek times. setContent and
 * resizeEvent drop the cached image, bars() builds it again at the next paint, and paintEvent lays
 * the range box over it. A new visible range therefore costs one image copy and one box, without
 * walking the clips. A seek goes out through the callback alone; the box moves when
 * setVisibleRange is called.
 */
#include "Glimra/timeline_view/overview_bar.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Glimra/timeline_view/core/lane_list.h"
#include "Glimra/timeline_view/core/ruler_geometry.h"
#include "Glimra/timeline_view/core/track_style.h"
#include "Glimra/timeline_view/lane_painting.h"

namespace glimra::timeline_view {

OverviewBar::OverviewBar(std::function<void(double)> onSeek, QWidget* parent)
    : QWidget(parent), onSeek_(std::move(onSeek)) {
    setFixedHeight(static_cast<int>(kOverviewBarHeight));
    // Qt no longer clears the widget before a paint, so paintEvent must cover every pixel; the
    // image's filled background does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void OverviewBar::setContent(std::vector<model::TimelineTrack> tracks, double duration) {
    if (tracks == tracks_ && duration == duration_)
        return;
    tracks_ = std::move(tracks);
    duration_ = duration;
    bars_ = QImage();
    update();
}

void OverviewBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    bars_ = QImage();
}

const QImage& OverviewBar::bars(qreal devicePixelRatio) {
    // A change of pixel ratio, as when the window moves to another screen, also makes the image
    // stale.
    if (!bars_.isNull() && bars_.devicePixelRatio() == devicePixelRatio)
        return bars_;
    // Rounding up leaves no bare edge: a width of 101 at ratio 1.5 needs 151.5 pixels and gets
    // 152.
    bars_ = QImage(static_cast<int>(std::ceil(width() * devicePixelRatio)),
                   static_cast<int>(std::ceil(height() * devicePixelRatio)), QImage::Format_RGB32);
    bars_.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&bars_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), hexColour(0x0E0E0E));
    painter.setPen(Qt::NoPen);
    for (const auto& track : tracks_) {
        painter.setBrush(hexColour(trackColour(track.type), 0.5));
        for (const auto& clip : track.clips) {
            const BarRect bar = overviewClipBar(clip, track.type, duration_, width(), height());
            painter.drawRoundedRect(QRectF(bar.x, bar.y, bar.width, bar.height), 1.5, 1.5);
        }
    }
    return bars_;
}

void OverviewBar::setVisibleRange(TimeRange range) {
    if (range == visible_)
        return;
    visible_ = range;
    update();
}

void OverviewBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), bars(painter.device()->devicePixelRatioF()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (const auto box = overviewVisibleBox(visible_, duration_, width(), height())) {
        const QRectF shape(box->x, box->y, box->width, box->height);
        painter.setBrush(QColor(255, 255, 255, 15));
        painter.drawRoundedRect(shape, 2, 2);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, 102), 1));
        // The pen is centred on its path, so the half-point inset keeps the 1-point outline inside
        // the box.
        painter.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
}

void OverviewBar::seekTo(double x) {
    onSeek_(overviewSeekTime(x, width(), duration_));
}

void OverviewBar::mousePressEvent(QMouseEvent* event) {
    seekTo(event->position().x());
}

// Qt keeps sending moves to the pressed widget, so during a drag x can be negative or beyond the
// width.
void OverviewBar::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        seekTo(event->position().x());
}

}  // namespace glimra::timeline_view
