#pragma once

#include <memory>
#include <vector>

#include "Glimra/model/timeline_project.h"

// One entry of the editor's undo history: a whole project, stored without its cursor events,
// which the entries share while they stay unchanged (they change only when media is loaded), so
// that a full history of a long screen recording costs little more than its other lists.
//
// Thread: main (the editor's history); the values themselves are plain.
namespace glimra::editor {

struct ProjectSnapshot {
    model::TimelineProject project;  // cursorEvents left empty
    std::shared_ptr<const std::vector<model::CursorEvent>> cursorEvents;

    // The project as it was taken.
    model::TimelineProject restored() const;
};

// Takes snapshots, sharing one copy of the cursor events between consecutive equal lists.
class SnapshotMaker {
public:
    // `project` is left as it was; only its other fields are copied.
    ProjectSnapshot make(model::TimelineProject& project);

private:
    std::shared_ptr<const std::vector<model::CursorEvent>> lastEvents_;
};

}  // namespace glimra::editor
