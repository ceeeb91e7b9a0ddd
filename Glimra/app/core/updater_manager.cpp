/*
 * Turns a backend's reports into a published flag and passes on a user's check only while that
 * flag is true.
 */
#include "Glimra/app/core/updater_manager.h"

#include <utility>

#include "platform/foundation/log.h"

namespace glimra::app {

UpdaterManager::UpdaterManager(std::unique_ptr<UpdaterBackend> backend) : backend_(std::move(backend)) {
    backend_->start(kScheduledCheckIntervalSeconds);
    // subscription_ is declared after backend_ and the flag, so it ends before either is
    // destroyed.
    subscription_ = backend_->observeCanCheck([this](bool canCheck) { canCheckForUpdates.set(canCheck); });
    if (backend_->name() == "none")
        logMessage(LogCategory::info, kUnavailableToolTip);
    else
        logMessage(LogCategory::info, "Updater started: " + backend_->name());
}

void UpdaterManager::checkForUpdates() {
    if (canCheckForUpdates.value())
        backend_->checkForUpdates();
}

}  // namespace glimra::app
