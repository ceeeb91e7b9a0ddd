/*
 * Launches the new process at once, then on a later turn of the main queue either reports the
 * failure or ends this process.
 */
#include "Glimra/app/core/application_relauncher.h"

#include <utility>

namespace glimra::app {

ApplicationRelauncher::ApplicationRelauncher(dispatch::Dispatcher& dispatcher, Seams seams)
    : dispatcher_(dispatcher), seams_(std::move(seams)) {}

void ApplicationRelauncher::relaunchApplication() {
    std::optional<std::string> failure = seams_.launch();
    // The block holds its own copy of the seams, so it does not depend on this object still being
    // there.
    dispatcher_.mainQueue().async([seams = seams_, failure = std::move(failure)] {
        if (failure)
            seams.reportError(failureMessage(*failure));
        else
            seams.terminate();
    });
}

}  // namespace glimra::app
