#pragma once

#include <vector>

#include <QWidget>

#include "Glimra/model/zoom_pan.h"

// The "Auto-Zoom" lane: the zoom keyframes as an orange band that rises with each keyframe's
// zoom, with a dot on every keyframe. Display only. Thread: GUI.
namespace glimra::timeline_view {

class AutoZoomLane final : public QWidget {
public:
    explicit AutoZoomLane(QWidget* parent = nullptr);
    void setContent(std::vector<model::ZoomPanKeyframe> keyframes, double pps);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<model::ZoomPanKeyframe> keyframes_;
    double pps_ = 60;
};

}  // namespace glimra::timeline_view
