#pragma once

#include <QPushButton>

#include "Glimra/app/core/updater_manager.h"

namespace glimra::app {

// The footer's "Check for Updates" text button (11 medium, accent), enabled only while the
// updater can start a check; while it cannot, its tooltip says that no updater is configured.
// Thread: GUI.
class CheckForUpdatesButton final : public QPushButton {
    Q_OBJECT

public:
    CheckForUpdatesButton(UpdaterManager& updaterManager, QWidget* parent = nullptr);
};

}  // namespace glimra::app
