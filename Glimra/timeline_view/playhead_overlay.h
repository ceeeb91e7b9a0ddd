#pragma once

#include <optional>

#include <QWidget>

// Drawn over the scrolling lanes and passing every pointer event through: the playhead line at
// 15 % of the width with its head and time label, and the snap guide while a clip move snaps.
// A change repaints only the strips that changed, not the lanes under the whole overlay.
// Thread: GUI.
namespace glimra::timeline_view {

class PlayheadOverlay final : public QWidget {
public:
    explicit PlayheadOverlay(QWidget* parent = nullptr);
    // x of the playhead from the left edge; the snap line at `snapLineTime`, when set.
    void setState(double playheadX, double currentTime, double pps, std::optional<double> snapLineTime);
    // The area the time label covers in the current state.
    QRect labelArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The areas the playhead and the snap line cover in the current state.
    QRect playheadArea() const;
    std::optional<QRect> snapLineArea() const;

    double playheadX_ = 0;
    double currentTime_ = 0;
    double pps_ = 60;
    std::optional<double> snapLineTime_;
};

}  // namespace glimra::timeline_view
