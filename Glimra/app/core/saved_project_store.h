#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/uuid.h"

namespace glimra::app {

// One entry of the recent-projects list as the menus show it.
struct RecentProject {
    Uuid id;
    std::string name;
    // Why it cannot be opened now (its file is not there), in words; none when it can. The entry
    // stays listed either way.
    std::optional<std::string> unavailable;

    bool operator==(const RecentProject&) const = default;
};

// What the application shell needs of the store of saved editor projects.
// Thread: main.
class SavedProjectStore {
public:
    virtual ~SavedProjectStore() = default;

    // Most recent first, as the store holds it now, each looked at now.
    virtual std::vector<RecentProject> recentProjects() const = 0;
    // Empties the recent list and writes it; a failed write is reported by the store itself. The
    // projects it held are not listed again at later starts, each until it is saved again.
    virtual void clearRecentProjects() = 0;
    // At quit: stops the autosave timer and the store's subscriptions, then writes a project that
    // waits for the autosave, returning once it is written, with the write's outcome. With nothing
    // waiting it returns success at once.
    virtual Status finishPendingSave() = 0;
};

}  // namespace glimra::app
