#pragma once

#include <optional>
#include <string>

namespace glimra::app {

// Starts the program's own file again as a new, detached process with the same arguments; the
// reason when it could not be started.
std::optional<std::string> launchNewInstance();

}  // namespace glimra::app
