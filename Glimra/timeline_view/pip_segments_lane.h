#pragma once

#include <vector>

#include "Glimra/model/pip.h"
#include "Glimra/timeline_view/segment_lane.h"

// The picture-in-picture lane: the project's segments as pink blocks named "PiP" and, when wide
// enough, by their two tracks. A double click on empty space adds a five-second segment there.
// Thread: GUI.
namespace glimra::timeline_view {

class PiPSegmentsLane final : public SegmentLane {
public:
    PiPSegmentsLane(editor::TimelineEditor& editor, QWidget* parent = nullptr);
    void setContent(std::vector<model::PiPSegment> segments, double pps, std::optional<Uuid> selectedId);

protected:
    void select(const Uuid& id) override;
    void beginLiveEdit(const Uuid& id) override;
    void commit(const SegmentEdit& edit) override;
    void doubleClickedEmpty(double time) override;
    QColor background() const override;
    void paintBlock(QPainter& painter, const QRectF& block, size_t index, bool selected) override;

private:
    std::vector<model::PiPSegment> pipSegments_;
};

}  // namespace glimra::timeline_view
