/*
 * Puts the countdown and version rows into a column and draws the small switch the countdown row
 * uses. Control runs in a circle through the shared settings: a click writes a setting, and a
 * watcher on that setting updates the label, the step buttons and the switch, so the stepper keeps
 * no count of its own. The handlers hold the settings by reference, so the settings must outlive
 * these widgets.
 */
#include "Glimra/app/settings_footer.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Glimra/app/check_for_updates_button.h"
#include "Glimra/app/core/recorder_rules.h"
#include "Glimra/app/glimra_setting_row.h"
#include "Glimra/app/glimra_version.h"
#include "Glimra/app/qt_look.h"
#include "Glimra/app/recorder_widgets.h"

namespace glimra::app {

GlimraSwitch::GlimraSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void GlimraSwitch::paintEvent(QPaintEvent*) {
    const model::Palette& colors = model::palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel is taken off each side, so the 28 by 16 widget gives a 27 by 15 track with end
    // caps of radius 7.5.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? toQColor(colors.accent) : toQColor(colors.border).lighter(180));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob leaves 2 pixels free above and below: 15 - 4 = 11 across. Its left edge is at 2.5
    // while off and at 27.5 - 2 - 11 = 14.5 while on.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

CountdownStepper::CountdownStepper(model::AppSettings& settings, QWidget* parent) : QWidget(parent) {
    const model::Palette& colors = model::palette();
    setFixedWidth(90);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    value_ = textLabel(QString(), 12, QFont::Medium, toQColor(colors.textPrimary), this);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label takes what the buttons leave of the fixed width: 90 - 2 * 20 - 2 * 4 = 42 pixels.
    row->addWidget(value_, 1);
    const auto stepButton = [this](const QString& text) {
        auto* button = new QToolButton(this);
        button->setText(text);
        button->setFixedSize(20, 18);
        button->setFont(glimraFont(12, QFont::Medium));
        return button;
    };
    decrement_ = stepButton(QStringLiteral("\u2212"));
    increment_ = stepButton(QStringLiteral("+"));
    row->addWidget(decrement_);
    row->addWidget(increment_);
    // The clamp also pulls a stored value from outside the range back in: a step down from 15
    // gives 10, not 14. The label is not touched here; the watcher below does that.
    connect(decrement_, &QToolButton::clicked, this, [&settings] {
        settings.setCountdownSeconds(std::clamp<int64_t>(settings.countdownSeconds().value() - 1, 1, 10));
    });
    connect(increment_, &QToolButton::clicked, this, [&settings] {
        settings.setCountdownSeconds(std::clamp<int64_t>(settings.countdownSeconds().value() + 1, 1, 10));
    });
    // The limits 1 and 10 repeat those of the two clamps and must change together with them.
    watch(settings.countdownSeconds(), this, [this](int64_t seconds) {
        value_->setText(QString::fromStdString(countdownLabel(seconds)));
        decrement_->setEnabled(seconds > 1);
        increment_->setEnabled(seconds < 10);
    });
}

SettingsFooter::SettingsFooter(model::AppSettings& settings, UpdaterManager& updater, QWidget* parent)
    : QWidget(parent) {
    const model::Palette& colors = model::palette();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* countdown = new QWidget(this);
    auto* countdownRow = new QHBoxLayout(countdown);
    countdownRow->setContentsMargins(0, 0, 0, 0);
    countdownRow->setSpacing(8);
    stepper_ = new CountdownStepper(settings, countdown);
    switch_ = new GlimraSwitch(countdown);
    countdownRow->addWidget(stepper_);
    countdownRow->addWidget(switch_);
    column->addWidget(new GlimraSettingRow(QStringLiteral("Countdown"), "timer", countdown, this));
    // The comparison stops the echo: when the watcher below calls setChecked, toggled fires again,
    // and a setting that already has the value is not written a second time.
    connect(switch_, &GlimraSwitch::toggled, this, [&settings](bool on) {
        if (settings.showCountdown().value() != on)
            settings.setShowCountdown(on);
    });
    watch(settings.showCountdown(), this, [this](bool on) {
        switch_->setChecked(on);
        stepper_->setVisible(on);
    });

    column->addWidget(horizontalRule(this));

    auto* version = new QWidget(this);
    auto* versionRow = new QHBoxLayout(version);
    versionRow->setContentsMargins(0, 0, 0, 0);
    versionRow->setSpacing(8);
    version_ = textLabel(QString::fromStdString(glimraVersionText()), 12, QFont::Normal, toQColor(colors.textSecondary),
                         version);
    QFont monospaced = version_->font();
    // The font starts as a copy of the label's own, so its size and weight stay; the style hint
    // guides the choice of a substitute if no family of that name is found.
    monospaced.setFamily(QStringLiteral("monospace"));
    monospaced.setStyleHint(QFont::Monospace);
    version_->setFont(monospaced);
    versionRow->addWidget(version_);
    versionRow->addWidget(new CheckForUpdatesButton(updater, version));
    column->addWidget(new GlimraSettingRow(QStringLiteral("Version"), "info.circle", version, this));
}

}  // namespace glimra::app
