/*
 * Takes and restores undo entries: make() moves the cursor events out before it copies the
 * project, and restored() copies them back in.
 */
#include "Glimra/editor/project_snapshot.h"

#include <utility>

namespace glimra::editor {

model::TimelineProject ProjectSnapshot::restored() const {
    model::TimelineProject project = this->project;
    if (cursorEvents)
        project.cursorEvents = *cursorEvents;
    return project;
}

ProjectSnapshot SnapshotMaker::make(model::TimelineProject& project) {
    // The events step aside while the rest is copied, and come back unchanged.
    std::vector<model::CursorEvent> events = std::exchange(project.cursorEvents, {});
    ProjectSnapshot snapshot{project, nullptr};
    // Compares contents, not addresses, so an unchanged project keeps sharing one list and only a
    // different one allocates.
    if (!lastEvents_ || *lastEvents_ != events)
        lastEvents_ = std::make_shared<const std::vector<model::CursorEvent>>(events);
    snapshot.cursorEvents = lastEvents_;
    project.cursorEvents = std::move(events);
    return snapshot;
}

}  // namespace glimra::editor
