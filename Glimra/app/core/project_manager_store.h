#pragma once

#include "Glimra/app/core/saved_project_store.h"
#include "Glimra/model/project_manager.h"

namespace glimra::app {

// The application shell's view of the project store: its recent list for "Open Recent", emptying
// it, and the write of a waiting autosave at quit.
// Thread: main. The store must outlive it.
class ProjectManagerStore final : public SavedProjectStore {
public:
    explicit ProjectManagerStore(model::ProjectManager& store) : store_(store) {}

    std::vector<RecentProject> recentProjects() const override {
        std::vector<RecentProject> recent;
        for (const model::ProjectMetadata& row : store_.recentProjects().value())
            recent.push_back({row.id, row.name, store_.unavailableReason(row.id)});
        return recent;
    }
    void clearRecentProjects() override { store_.clearRecentProjects(); }
    Status finishPendingSave() override { return store_.stopAutoSave(); }

private:
    model::ProjectManager& store_;
};

}  // namespace glimra::app
