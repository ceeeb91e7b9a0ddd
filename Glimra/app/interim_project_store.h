#pragma once

#include "Glimra/app/core/saved_project_store.h"

namespace glimra::app {

// Stands in for the store of saved editor projects until the application has one: no recent
// projects, nothing waiting to be saved.
class InterimProjectStore final : public SavedProjectStore {
public:
    std::vector<RecentProject> recentProjects() const override { return {}; }
    void clearRecentProjects() override {}
    void finishPendingSave() override {}
};

}  // namespace glimra::app
