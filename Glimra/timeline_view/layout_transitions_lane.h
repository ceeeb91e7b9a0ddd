#pragma once

#include <optional>
#include <vector>

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include "Glimra/timeline_view/core/transition_rows.h"

namespace glimra::editor {
class TimelineEditor;
}

// The "Transitions" lane: the layout transitions as played, as small labelled blocks ("SbS → C+P")
// spread over rows so that none overlaps another on screen; the lane grows taller for more rows. A
// click selects a transition and moves the playhead to it; a horizontal drag (from 10 points on)
// moves it, committed once on release.
//
// Thread: GUI. The editor outlives the lane.
namespace glimra::timeline_view {

class LayoutTransitionsLane final : public QWidget {
public:
    LayoutTransitionsLane(editor::TimelineEditor& editor, QColor colour, QWidget* parent = nullptr);
    // Sets the lane's minimum height to what its rows need (at least `trackHeight`).
    void setContent(std::vector<model::LayoutTransitionSegment> transitions, double projectDuration, double pps,
                    double trackHeight, std::optional<Uuid> selectedId);

    const std::vector<TransitionDisplayItem>& items() const { return items_; }
    QRectF blockRect(const TransitionDisplayItem& item) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void pack();
    void paintBlock(QPainter& painter, const TransitionDisplayItem& item, bool selected);
    std::optional<TransitionDisplayItem> itemAt(const QPointF& point) const;

    editor::TimelineEditor& editor_;
    QColor colour_;
    std::vector<model::LayoutTransitionSegment> transitions_;
    double duration_ = 0;
    double pps_ = 60;
    double trackHeight_ = 40;
    std::optional<Uuid> selectedId_;
    std::vector<TransitionDisplayItem> items_;
    std::optional<Uuid> draggedId_;
    double dragOffset_ = 0;
    std::optional<TransitionDisplayItem> pressed_;
    QPointF pressPoint_;
};

}  // namespace glimra::timeline_view
