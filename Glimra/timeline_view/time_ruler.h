#pragma once

#include "Glimra/timeline_view/tiled_lane.h"

// The time ruler under the lanes: ticks hanging from its top edge and "m:ss" labels. Thread: GUI.
namespace glimra::timeline_view {

class TimeRuler final : public TiledLane {
public:
    explicit TimeRuler(QWidget* parent = nullptr);
    void setScale(double duration, double pps);

protected:
    void paintContent(QPainter& painter, const QRect& area) override;

private:
    double duration_ = 0;
    double pps_ = 60;
};

}  // namespace glimra::timeline_view
