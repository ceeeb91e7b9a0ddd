#pragma once

#include <QWidget>

#include "platform/dispatch/published.h"

class QVariantAnimation;

namespace glimra::capture {
class CountdownOverlay;
class RecordingCountdown;
struct CountdownStep;
}  // namespace glimra::capture

namespace glimra::app {

// Draws the recording countdown over the whole of `window` (it follows the window's size): a dark
// backdrop and the large number, which springs in, settles and fades as the countdown model says.
// It fades in when a countdown starts and out when it ends.
// Thread: GUI. The overlay model must outlive the view.
class CountdownOverlayView final : public QWidget {
    Q_OBJECT

public:
    CountdownOverlayView(capture::CountdownOverlay& overlay, QWidget* window);
    ~CountdownOverlayView() override;

    int shownNumber() const { return number_; }
    double shownScale() const { return scale_; }
    double shownOpacity() const { return opacity_; }
    double coverOpacity() const { return cover_; }
    // Whether the number is drawn in red to orange (the last number).
    bool showsFinalColors() const { return number_ <= 1; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach(capture::RecordingCountdown* countdown);
    void apply(const capture::CountdownStep& step);
    void fadeCover(double to);

    capture::CountdownOverlay& overlay_;
    dispatch::Subscription stepSubscription_;
    QVariantAnimation* numberAnimation_;
    QVariantAnimation* coverAnimation_;
    int number_ = 0;
    double scale_ = 0.5;
    double opacity_ = 0;
    double cover_ = 0;
};

}  // namespace glimra::app
