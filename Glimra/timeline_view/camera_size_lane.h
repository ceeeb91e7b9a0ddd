#pragma once

#include <optional>
#include <vector>

#include <QPointF>

#include "Glimra/model/layout_transition.h"
#include "Glimra/timeline_view/tiled_lane.h"

namespace glimra::editor {
class TimelineEditor;
}

// The "Camera Size" lane: the side-by-side camera-size keyframes as a curve of points, ratio 1.0 at
// the top and 0.1 at the bottom. A click adds a keyframe (or sets the ratio of one within 0.01 s)
// and moves the playhead there; dragging a point moves it in time and ratio at once, committed on
// every step (the first step records the one undo step of the drag); a point's context menu deletes
// it while it is not the last one.
//
// Thread: GUI. The editor outlives the lane.
namespace glimra::timeline_view {

class CameraSizeLane final : public LabelledTiledLane {
public:
    explicit CameraSizeLane(editor::TimelineEditor& editor, QWidget* parent = nullptr);
    void setContent(std::vector<model::SideBySideCameraSizeKeyframe> keyframes, double pps);

    // The centre of a keyframe's point in lane coordinates.
    QPointF pointCentre(const model::SideBySideCameraSizeKeyframe& keyframe) const;
    const std::optional<Uuid>& draggedKeyframeId() const { return draggedKeyframeId_; }

protected:
    void paintLayers(QPainter& painter, const QRect& area, bool withName) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::optional<model::SideBySideCameraSizeKeyframe> pointAt(const QPointF& point) const;
    void addKeyframeAt(const QPointF& point);

    editor::TimelineEditor& editor_;
    std::vector<model::SideBySideCameraSizeKeyframe> keyframes_;  // as given
    std::vector<model::SideBySideCameraSizeKeyframe> sorted_;     // in time order
    double pps_ = 60;
    std::optional<Uuid> draggedKeyframeId_;
    std::optional<model::SideBySideCameraSizeKeyframe> dragOrigin_;
    // The press: on a point (it may become a drag) or on the lane (it may become a click).
    std::optional<model::SideBySideCameraSizeKeyframe> pressedPoint_;
    bool pressed_ = false;
    QPointF pressPoint_;
};

}  // namespace glimra::timeline_view
