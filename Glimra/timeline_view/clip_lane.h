#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QPointF>

#include "Glimra/model/timeline_track.h"
#include "Glimra/timeline_view/clip_block_painter.h"
#include "Glimra/timeline_view/core/clip_drag.h"
#include "Glimra/timeline_view/core/timeline_scale.h"
#include "Glimra/timeline_view/tiled_lane.h"

namespace glimra::editor {
class TimelineEditor;
}

// One track's clips as blocks, its type's label and the transition markers between clips. A click
// selects a clip; a drag moves it (with the snap guide) or trims one of its ends, and its release
// makes the one editor call. The lane draws only what its tiles show.
//
// Thread: GUI. The editor and the shared drag state belong to the timeline and outlive the lane.
namespace glimra::timeline_view {

class ClipLane final : public TiledLane {
public:
    // `sharedChanged` runs after every change of the shared drag state (the snap line, the offset).
    ClipLane(editor::TimelineEditor& editor, SharedClipDrag& shared, std::function<void()> sharedChanged,
             QWidget* parent = nullptr);

    void setContent(model::TimelineTrack track, double pps, std::optional<Uuid> selectedClipId);
    const model::TimelineTrack& track() const { return track_; }

    // The block's rectangle in lane coordinates, as drawn now.
    QRectF blockRect(const model::TimelineClip& clip) const;
    // The lane's name tag at its visible left edge, in lane coordinates, and where the label of
    // `clip` is drawn now: to the right of the tag where the two would meet.
    QRectF nameTagArea() const;
    QRectF clipLabelAreaNow(const model::TimelineClip& clip) const;

protected:
    void paintContent(QPainter& painter, const QRect& area) override;
    void paintFixed(QPainter& painter, const QRect& exposed) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const model::TimelineClip* clipAt(const QPointF& point) const;
    const model::TimelineClip* clipWithId(const Uuid& id) const;
    void selectClip(const Uuid& id);
    void updateHoverCursor(const QPointF& point);
    void paintMarkers(QPainter& painter, const TimeRange& range);
    ClipBlockLook lookOf(const model::TimelineClip& clip) const;

    editor::TimelineEditor& editor_;
    SharedClipDrag& shared_;
    std::function<void()> sharedChanged_;
    model::TimelineTrack track_;
    std::vector<std::pair<model::TimelineClip, model::TimelineClip>> transitionPairs_;  // of track_
    double pps_ = 60;
    std::optional<Uuid> selectedClipId_;
    LaneClipDrag drag_;
    // The press that may become a click or a drag.
    std::optional<Uuid> pressedClipId_;
    QPointF pressPoint_;
    double pressOffsetInBlock_ = 0;
    bool dragging_ = false;
};

}  // namespace glimra::timeline_view
