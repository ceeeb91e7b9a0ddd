#pragma once

#include <optional>

#include "platform/dispatch/published.h"
#include "platform/foundation/uuid.h"

namespace glimra::app {

// How the "Open Recent" menu asks the main window to open a saved project: the menu sets
// projectIdToOpen, the window takes the request and empties it again. A second choice before the
// window takes the first replaces it.
// Thread: main.
class AppState {
public:
    static AppState& shared();

    // Chosen in "Open Recent" and not yet opened; empty at start.
    dispatch::Published<std::optional<Uuid>> projectIdToOpen;

    void openRecentProject(Uuid id) { projectIdToOpen.set(id); }
};

}  // namespace glimra::app
