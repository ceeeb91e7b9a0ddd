#pragma once

#include <QObject>
#include <QVariantAnimation>

namespace glimra::app {

// A value that swings from 0 to 1 and back forever, easing in and out each way, once started:
// the pulses and glows of the kit. Each half of the swing lasts `halfPeriodMs`.
// Thread: GUI.
class SwingAnimation final : public QObject {
    Q_OBJECT

public:
    SwingAnimation(int halfPeriodMs, QObject* parent);

    // Starts swinging from 0; later calls change nothing (a swing, once started, never stops).
    void start();
    bool isRunning() const { return animation_.state() == QAbstractAnimation::Running; }
    // 0 ... 1; 0 until started.
    double value() const { return value_; }

Q_SIGNALS:
    void changed();

private:
    QVariantAnimation animation_;
    double value_ = 0;
};

}  // namespace glimra::app
