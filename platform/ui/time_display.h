#pragma once

#include <string>

#include <QWidget>

// The editor's time readout: minutes, seconds and frames at 30 frames per second, two digits
// each ("%02d"), the colons drawn fainter; 13 pt medium with monospaced digits; white at 0.9, or
// 0.55 for a secondary value.
//
// Thread: GUI; timeDisplayFields on any thread.
namespace glimra::ui {

struct TimeDisplayFields {
    int minutes = 0;
    int seconds = 0;
    int frames = 0;  // 0 ... 29

    bool operator==(const TimeDisplayFields&) const = default;
};

// The time held to 0 ... 43200 s (not a number: 0) as minutes, seconds and frames.
TimeDisplayFields timeDisplayFields(double seconds);
// "MM:SS:FF".
std::string timeDisplayText(double seconds);

class TimeDisplay final : public QWidget {
public:
    explicit TimeDisplay(bool isSecondary, QWidget* parent = nullptr);

    void setSeconds(double seconds);
    double seconds() const { return seconds_; }
    QString text() const;

    // Wide enough for the longest time it shows ("720:00:00"), whatever it shows now.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isSecondary_;
    double seconds_ = 0;
};

}  // namespace glimra::ui
