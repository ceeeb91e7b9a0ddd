#pragma once

#include <functional>
#include <vector>

#include <QImage>
#include <QWidget>

#include "Glimra/model/timeline_track.h"
#include "Glimra/timeline_view/core/timeline_scale.h"

// The thin map of the whole project at the timeline's bottom edge: every clip as a coloured bar,
// the visible range as a box. A press or drag seeks. The bars are drawn once per change of the
// project or the width and kept, as the box moves with every tick of playback.
// Thread: GUI.
namespace glimra::timeline_view {

class OverviewBar final : public QWidget {
public:
    explicit OverviewBar(std::function<void(double)> onSeek, QWidget* parent = nullptr);
    void setContent(std::vector<model::TimelineTrack> tracks, double duration);
    void setVisibleRange(TimeRange range);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void seekTo(double x);
    const QImage& bars(qreal devicePixelRatio);

    std::function<void(double)> onSeek_;
    std::vector<model::TimelineTrack> tracks_;
    double duration_ = 0;
    TimeRange visible_;
    QImage bars_;  // the background and the clips' bars; null when they must be drawn again
};

}  // namespace glimra::timeline_view
