#pragma once

#include <QString>
#include <QWidget>

// A lane whose content is drawn by a later part of the timeline: its height, a faint tint and
// its name, so the stack keeps its final shape. Thread: GUI.
namespace glimra::timeline_view {

class PlaceholderLane final : public QWidget {
public:
    PlaceholderLane(QString label, QColor tint, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    QColor tint_;
};

}  // namespace glimra::timeline_view
