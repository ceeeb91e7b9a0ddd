#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/dispatch/dispatcher.h"

namespace glimra::app {

// Starts a new instance of the application and ends the running one, e.g. once a permission that
// needs a restart has been granted. When the new instance cannot be started the running one keeps
// going and reports "Failed to relaunch Glimra: " with the reason.
// Thread: main; the outcome arrives later on the main queue.
class ApplicationRelauncher {
public:
    struct Seams {
        // Starts the program's own file as a new, detached process; the reason when it could not.
        std::function<std::optional<std::string>()> launch;
        // Asks the application to quit normally.
        std::function<void()> terminate;
        // Shows a failure in the window's "Error" alert.
        std::function<void(std::string)> reportError;
    };

    ApplicationRelauncher(dispatch::Dispatcher& dispatcher, Seams seams);

    void relaunchApplication();

    static std::string failureMessage(const std::string& reason) { return "Failed to relaunch Glimra: " + reason; }

private:
    dispatch::Dispatcher& dispatcher_;
    Seams seams_;
};

}  // namespace glimra::app
