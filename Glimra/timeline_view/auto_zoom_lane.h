#pragma once

#include <vector>

#include "Glimra/model/zoom_pan.h"
#include "Glimra/timeline_view/tiled_lane.h"

// The "Auto-Zoom" lane: the zoom keyframes as an orange band that rises with each keyframe's
// zoom, with a dot on every keyframe. Display only. Thread: GUI.
namespace glimra::timeline_view {

class AutoZoomLane final : public TiledLane {
public:
    explicit AutoZoomLane(QWidget* parent = nullptr);
    void setContent(std::vector<model::ZoomPanKeyframe> keyframes, double pps);

protected:
    void paintContent(QPainter& painter, const QRect& area) override;
    void paintFixed(QPainter& painter, const QRect& exposed) override;
    int tilesDrawnAtOnce() const override { return 1; }

private:
    // The lane over `area`, with its name under the curve when `withLabel` is set.
    void paintLayers(QPainter& painter, const QRect& area, bool withLabel);
    // Where the name stands, at the lane's visible left edge, and the area its glyphs may cover.
    QPointF labelOrigin() const;
    QRect labelArea() const;

    std::vector<model::ZoomPanKeyframe> keyframes_;
    double pps_ = 60;
};

}  // namespace glimra::timeline_view
