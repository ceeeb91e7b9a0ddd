/*
 * Lays out the warning rows shown for screen capture and wires their buttons to the model. The
 * base class builds the common parts, and each derived row adds its own refresh action and watches
 * the model's screen state. A new state is turned into a look, whose title and hint showLook()
 * writes into the labels.
 */
#include "Glimra/app/screen_permission_rows.h"

#include <QVBoxLayout>

#include "Glimra/app/glimra_button.h"
#include "Glimra/app/qt_look.h"
#include "Glimra/app/recorder_widgets.h"
#include "Glimra/app/sources_widgets.h"

namespace glimra::app {
namespace {

GlimraButton* smallSecondaryButton(const QString& text, QWidget* parent) {
    auto* button = new GlimraButton(GlimraButton::Style::secondary, text, parent);
    button->setFont(glimraFont(10, QFont::Medium));
    return button;
}

}  // namespace

ScreenWarningRow::ScreenWarningRow(QWidget* parent) : QWidget(parent) {
    const model::Palette& colors = model::palette();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSourcesRowSpacing);
    layout->addSpacing(kSourcesLeadingWidth);
    layout->addWidget(symbolLabel("exclamationmark.triangle", toQColor(colors.warning), 11, this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = textLabel(QString(), 11, QFont::Normal, toQColor(colors.textTertiary), this);
    hint_ = textLabel(QString(), 10, QFont::Normal, toQColor(colors.textMuted), this);
    hint_->setWordWrap(true);
    // Wrapped text could otherwise grow without limit. This allows two lines and 2 pixels to
    // spare: with a line spacing of 12, the limit is 26.
    hint_->setMaximumHeight(2 * hint_->fontMetrics().lineSpacing() + 2);
    texts->addWidget(title_);
    texts->addWidget(hint_);
    layout->addLayout(texts, 1);
    refresh_ = refreshButton(11, QString(), this);
    layout->addWidget(refresh_);
    // Left empty here for derived rows to fill. It comes after the refresh button, so their
    // buttons stand at the row's right end.
    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(kSourcesRowSpacing);
    layout->addLayout(buttons_);
}

void ScreenWarningRow::showLook(const ScreenWarningLook& look) {
    title_->setText(QString::fromStdString(look.title));
    hint_->setText(QString::fromStdString(look.hint));
}

// The base constructor has finished by now, so refresh() and buttons() can be used at once. The
// handlers keep a reference to the model, not a copy.
ScreenPermissionRow::ScreenPermissionRow(SourcesSectionModel& model, QWidget* parent) : ScreenWarningRow(parent) {
    refresh()->setToolTip(QStringLiteral("Refresh screen recording permission"));
    connect(refresh(), &QToolButton::clicked, this, [&model] { model.refreshScreenPermission(); });
    relaunch_ = smallSecondaryButton(QStringLiteral("Relaunch"), this);
    buttons()->addWidget(relaunch_);
    connect(relaunch_, &QPushButton::clicked, this, [&model] { model.relaunch(); });
    // Shown while the system's picker chooses the screen; the screen service may come after the row.
    choose_ = smallSecondaryButton(QStringLiteral("Choose\u2026"), this);
    choose_->setToolTip(QStringLiteral("Choose the screen or window to record"));
    buttons()->addWidget(choose_);
    connect(choose_, &QPushButton::clicked, this, [&model] { model.chooseScreenInSystemPicker(); });
    // Asked once, at construction: where there is no page to open, the button is never made and
    // openSettings_ stays null, so callers have to check it.
    if (model.canOpenSettings()) {
        openSettings_ = smallSecondaryButton(QStringLiteral("Open Settings"), this);
        buttons()->addWidget(openSettings_);
        connect(openSettings_, &QPushButton::clicked, this, [&model] { model.openScreenRecordingSettings(); });
    }
    // Set up last because the handler touches relaunch_ and choose_. The model's answers are asked
    // for again on each state, so the row does not rely on what held when it was built.
    watch(model.screenState, this, [this, &model](const ScreenServiceState& state) {
        const ScreenWarningLook look = permissionRowLook(state, model.canOpenSettings());
        showLook(look);
        relaunch_->setVisible(look.showsRelaunch);
        choose_->setVisible(model.choosesScreenInSystemPicker());
    });
}

ScreenSourceUnavailableRow::ScreenSourceUnavailableRow(SourcesSectionModel& model, QWidget* parent)
    : ScreenWarningRow(parent) {
    refresh()->setToolTip(QStringLiteral("Refresh screen sources"));
    connect(refresh(), &QToolButton::clicked, this, [&model] { model.refreshScreenContent(); });
    watch(model.screenState, this, [this](const ScreenServiceState& state) { showLook(sourceRowLook(state)); });
}

}  // namespace glimra::app
