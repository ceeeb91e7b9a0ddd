#pragma once

#include <QWidget>

namespace glimra::capture {
class AudioLevelMonitor;
}

namespace glimra::app {

// The microphone meter of the recorder window: a microphone symbol and a row of `barCount` bars on
// a dark rounded backdrop, lit up to the monitor's level with the peak-hold bar marked. It redraws
// whenever the monitor publishes.
// Thread: GUI. The monitor must outlive the widget.
class AudioLevelMeter final : public QWidget {
    Q_OBJECT

public:
    AudioLevelMeter(capture::AudioLevelMonitor& monitor, int barCount, QWidget* parent = nullptr);

    int barCount() const { return barCount_; }
    // Where bar `index` is drawn, in widget coordinates.
    QRectF barRect(int index) const;

    // Without an input (no microphone chosen) every bar is drawn unlit, whatever the monitor reads.
    void setHasInput(bool hasInput);
    bool hasInput() const { return hasInput_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    capture::AudioLevelMonitor& monitor_;
    int barCount_;
    bool hasInput_ = true;
};

}  // namespace glimra::app
