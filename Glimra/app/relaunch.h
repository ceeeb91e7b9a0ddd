#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Glimra/app/core/application_relauncher.h"

namespace glimra::app {

// Starts the program's own file again as a new, detached process with the same arguments; the
// reason when it could not be started.
std::optional<std::string> launchNewInstance();

// The relauncher of the running application: a new instance, then a normal quit; a failure goes
// to `reportError` (the window's "Error" alert).
ApplicationRelauncher makeApplicationRelauncher(dispatch::Dispatcher& dispatcher,
                                                std::function<void(std::string)> reportError);

}  // namespace glimra::app
