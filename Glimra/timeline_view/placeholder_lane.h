#pragma once

#include <QString>

#include "Glimra/timeline_view/tiled_lane.h"

// A lane whose content is drawn by a later part of the timeline: its height, a faint tint and
// its name, so the stack keeps its final shape. Thread: GUI.
namespace glimra::timeline_view {

class PlaceholderLane final : public TiledLane {
public:
    PlaceholderLane(QString label, QColor tint, QWidget* parent = nullptr);

protected:
    void paintContent(QPainter& painter, const QRect& area) override;
    void paintFixed(QPainter& painter, const QRect& exposed) override;

private:
    QString label_;
    QColor tint_;
};

}  // namespace glimra::timeline_view
