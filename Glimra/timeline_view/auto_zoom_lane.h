#pragma once

#include <vector>

#include "Glimra/model/zoom_pan.h"
#include "Glimra/timeline_view/tiled_lane.h"

// The "Auto-Zoom" lane: the zoom keyframes as an orange band that rises with each keyframe's
// zoom, with a dot on every keyframe. Display only. Thread: GUI.
namespace glimra::timeline_view {

class AutoZoomLane final : public LabelledTiledLane {
public:
    explicit AutoZoomLane(QWidget* parent = nullptr);
    void setContent(std::vector<model::ZoomPanKeyframe> keyframes, double pps);

protected:
    void paintLayers(QPainter& painter, const QRect& area, bool withName) const override;
    int tilesDrawnAtOnce() const override { return 1; }

private:
    std::vector<model::ZoomPanKeyframe> keyframes_;
    double pps_ = 60;
};

}  // namespace glimra::timeline_view
