#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "Glimra/app/core/content_view.h"
#include "Glimra/app/core/updater_manager.h"

namespace glimra::app {

// A small switch: a capsule with a knob that sits right while on.
// Thread: GUI.
class GlimraSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    explicit GlimraSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {28, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The countdown's stepper: "3s" between a decrement and an increment that stop at 1 and 10.
// Thread: GUI.
class CountdownStepper final : public QWidget {
    Q_OBJECT

public:
    CountdownStepper(model::AppSettings& settings, QWidget* parent = nullptr);

    QLabel* valueLabel() const { return value_; }
    QToolButton* decrementButton() const { return decrement_; }
    QToolButton* incrementButton() const { return increment_; }

private:
    QLabel* value_;
    QToolButton* decrement_;
    QToolButton* increment_;
};

// The last block of the recorder's settings: the "Countdown" row (its stepper while the countdown
// is on, and its switch) and the "Version" row (the version and build, and the update check).
// Thread: GUI.
class SettingsFooter final : public QWidget {
    Q_OBJECT

public:
    SettingsFooter(model::AppSettings& settings, UpdaterManager& updater, QWidget* parent = nullptr);

    CountdownStepper* stepper() const { return stepper_; }
    GlimraSwitch* countdownSwitch() const { return switch_; }
    QLabel* versionLabel() const { return version_; }

private:
    CountdownStepper* stepper_;
    GlimraSwitch* switch_;
    QLabel* version_;
};

}  // namespace glimra::app
