#pragma once

#include <functional>
#include <vector>

#include <QWidget>

#include "Glimra/model/timeline_track.h"
#include "Glimra/timeline_view/core/timeline_scale.h"

// The thin map of the whole project at the timeline's bottom edge: every clip as a coloured bar,
// the visible range as a box. A press or drag seeks. Thread: GUI.
namespace glimra::timeline_view {

class OverviewBar final : public QWidget {
public:
    explicit OverviewBar(std::function<void(double)> onSeek, QWidget* parent = nullptr);
    void setContent(std::vector<model::TimelineTrack> tracks, double duration);
    void setVisibleRange(TimeRange range);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void seekTo(double x);

    std::function<void(double)> onSeek_;
    std::vector<model::TimelineTrack> tracks_;
    double duration_ = 0;
    TimeRange visible_;
};

}  // namespace glimra::timeline_view
