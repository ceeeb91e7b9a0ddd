#pragma once

#include <optional>
#include <vector>

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include "Glimra/timeline_view/core/segment_drag.h"

namespace glimra::editor {
class TimelineEditor;
}

// What the picture-in-picture and effect lanes share: blocks of segments on the time axis, a click
// that selects a block and moves the playhead to its start, a drag (from 5 points on) that moves a
// block or resizes one of its ends and ends in one editor commit, and a double click on empty lane
// space. The lanes add their items, colours, block content and editor calls.
//
// Thread: GUI. The editor outlives the lane.
namespace glimra::timeline_view {

class SegmentLane : public QWidget {
public:
    // The block's rectangle in lane coordinates, as drawn now.
    QRectF blockRect(size_t index) const;
    const SegmentDrag& drag() const { return drag_; }
    // Index of the segment with the id among the lane's segments.
    std::optional<size_t> indexOf(const Uuid& id) const;

protected:
    SegmentLane(editor::TimelineEditor& editor, QWidget* parent);

    void setSegments(std::vector<SegmentTimes> segments, double pps, std::optional<Uuid> selectedId);
    double pps() const { return pps_; }
    const std::vector<SegmentTimes>& segments() const { return segments_; }
    editor::TimelineEditor& editor() const { return editor_; }

    // Sets the lane's own selection and clears the other three.
    virtual void select(const Uuid& id) = 0;
    virtual void beginLiveEdit(const Uuid& id) = 0;
    // Makes the edit's editor call and closes the live edit.
    virtual void commit(const SegmentEdit& edit) = 0;
    virtual void doubleClickedEmpty(double time) = 0;
    virtual QColor background() const = 0;
    // Paints the block of segment `index` into `block`, handles and outline included.
    virtual void paintBlock(QPainter& painter, const QRectF& block, size_t index, bool selected) = 0;
    // Under the blocks: a lane's title, when it has one.
    virtual void paintUnderBlocks(QPainter& painter);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<size_t> blockAt(const QPointF& point) const;
    void press(const QPointF& point);

    editor::TimelineEditor& editor_;
    std::vector<SegmentTimes> segments_;
    double pps_ = 60;
    std::optional<Uuid> selectedId_;
    SegmentDrag drag_;
    // The press that may become a click or a drag, with the segment as its block was built.
    std::optional<SegmentTimes> pressed_;
    QPointF pressPoint_;
    double pressInBlock_ = 0;
    bool dragging_ = false;
};

// The common look of a segment block: the rounded body in `colour` (solid when selected, 80 %
// otherwise), 6-point handles at both ends, the outline (white 2 points when selected, else the
// colour at 1 point) and the shadow. Returns the content area between the handles.
QRectF paintSegmentBlockFrame(QPainter& painter, const QRectF& block, const QColor& colour, bool selected);

}  // namespace glimra::timeline_view
