/*
 * Runs one endless linear animation from 0 to 2 and folds it into an eased value between 0 and 1,
 * signalling after each step.
 */
#include "Glimra/app/swing_animation.h"

#include <QEasingCurve>

namespace glimra::app {

SwingAnimation::SwingAnimation(int halfPeriodMs, QObject* parent) : QObject(parent), animation_(this) {
    animation_.setStartValue(0.0);
    animation_.setEndValue(2.0);
    animation_.setDuration(2 * halfPeriodMs);
    animation_.setLoopCount(-1);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& progress) {
        const double t = progress.toDouble();
        const QEasingCurve ease(QEasingCurve::InOutSine);
        // Progress 1.5 folds to 0.5, so the way back mirrors the way out.
        value_ = ease.valueForProgress(t <= 1.0 ? t : 2.0 - t);
        Q_EMIT changed();
    });
}

void SwingAnimation::start() {
    if (animation_.state() == QAbstractAnimation::Stopped)
        animation_.start();
}

}  // namespace glimra::app
