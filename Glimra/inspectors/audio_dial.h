#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QWidget>

// The audio rack's rotary knob: a dial bound to one value over a closed range, turned by dragging
// up or down. It draws no text and fills the square it is given.
//
// A press already counts as a change (of the unchanged value, clamped into the range); every move
// sets the value to the value at the press plus the upward travel, 180 px sweeping the whole range;
// the release ends the drag. Each change is handed to the change handler, which is expected to
// store it; the dial shows what it is given through setValue(). Updates from outside during a
// drag leave the drag's start value alone.
//
// Thread: GUI.
namespace glimra::inspectors {

class AudioDial final : public QWidget {
public:
    AudioDial(double lower, double upper, QColor accent, QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return value_; }
    void onChange(std::function<void(double)> handler) { onChange_ = std::move(handler); }
    bool isDragging() const { return dragStartValue_.has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void dragTo(double translationY);

    double lower_;
    double upper_;
    QColor accent_;
    double value_ = 0;
    std::optional<double> dragStartValue_;
    qreal pressY_ = 0;
    std::function<void(double)> onChange_;
};

}  // namespace glimra::inspectors
