#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Glimra/model/effect_segment.h"
#include "Glimra/timeline_view/segment_lane.h"

// One effect lane ("Filters" or "Effects"): the segments it is given as blocks in their type's
// colour with its symbol and, when wide enough, its name, under the lane's title. A double click
// on empty space runs the lane's action, when it has one.
// Thread: GUI.
namespace glimra::timeline_view {

class EffectSegmentsLane final : public SegmentLane {
public:
    // `onDoubleTap` may be empty: the double click then does nothing.
    EffectSegmentsLane(editor::TimelineEditor& editor, QString label, QColor tint,
                       std::function<void(double)> onDoubleTap, QWidget* parent = nullptr);
    void setContent(std::vector<model::EffectSegment> segments, double pps, std::optional<Uuid> selectedId);

protected:
    void select(const Uuid& id) override;
    void beginLiveEdit(const Uuid& id) override;
    void commit(const SegmentEdit& edit) override;
    void doubleClickedEmpty(double time) override;
    QColor background() const override { return tint_; }
    void paintUnderBlocks(QPainter& painter) override;
    void paintBlock(QPainter& painter, const QRectF& block, size_t index, bool selected) override;

private:
    QString label_;
    QColor tint_;
    std::function<void(double)> onDoubleTap_;
    std::vector<model::EffectSegment> effectSegments_;
    std::vector<QString> titles_;  // of effectSegments_
};

}  // namespace glimra::timeline_view
