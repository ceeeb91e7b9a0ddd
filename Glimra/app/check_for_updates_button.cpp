/*
 * Starts an update check on a click, and follows the updater's published flag for its enabled
 * state and tooltip.
 */
#include "Glimra/app/check_for_updates_button.h"

#include "Glimra/app/qt_look.h"
#include "Glimra/model/palette.h"
#include "platform/ui/published_signal.h"

namespace glimra::app {

CheckForUpdatesButton::CheckForUpdatesButton(UpdaterManager& updaterManager, QWidget* parent)
    : QPushButton(QStringLiteral("Check for Updates"), parent) {
    setFlat(true);
    setFont(glimraFont(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    const model::Palette& colors = model::palette();
    // HexArgb writes the colour with its alpha, which Qt style sheets read; the default name()
    // would drop it and the disabled text would lose its 0.4 opacity.
    setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; color: %1; } QPushButton:disabled { color: %2; }")
            .arg(toQColor(colors.accent).name(QColor::HexArgb), withOpacity(colors.accent, 0.4).name(QColor::HexArgb)));
    connect(this, &QPushButton::clicked, this, [&updaterManager] { updaterManager.checkForUpdates(); });
    ui::bindPublished<bool>(updaterManager.canCheckForUpdates, this, [this](bool canCheck) {
        setEnabled(canCheck);
        setToolTip(canCheck ? QString() : QString::fromUtf8(UpdaterManager::kUnavailableToolTip));
    });
}

}  // namespace glimra::app
