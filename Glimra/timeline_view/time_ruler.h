#pragma once

#include <QWidget>

// The time ruler under the lanes: ticks hanging from its top edge and "m:ss" labels, drawn only
// for the part that is exposed. Thread: GUI.
namespace glimra::timeline_view {

class TimeRuler final : public QWidget {
public:
    explicit TimeRuler(QWidget* parent = nullptr);
    void setScale(double duration, double pps);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double duration_ = 0;
    double pps_ = 60;
};

}  // namespace glimra::timeline_view
