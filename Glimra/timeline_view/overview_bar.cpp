#include "Glimra/timeline_view/overview_bar.h"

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
}

void OverviewBar::setContent(std::vector<model::TimelineTrack> tracks, double duration) {
    tracks_ = std::move(tracks);
    duration_ = duration;
    update();
}

void OverviewBar::setVisibleRange(TimeRange range) {
    if (range == visible_)
        return;
    visible_ = range;
    update();
}

void OverviewBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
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
    if (const auto box = overviewVisibleBox(visible_, duration_, width(), height())) {
        const QRectF shape(box->x, box->y, box->width, box->height);
        painter.setBrush(QColor(255, 255, 255, 15));
        painter.drawRoundedRect(shape, 2, 2);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, 102), 1));
        painter.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
}

void OverviewBar::seekTo(double x) {
    onSeek_(overviewSeekTime(x, width(), duration_));
}

void OverviewBar::mousePressEvent(QMouseEvent* event) {
    seekTo(event->position().x());
}

void OverviewBar::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        seekTo(event->position().x());
}

}  // namespace glimra::timeline_view
