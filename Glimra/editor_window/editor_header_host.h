#pragma once

#include <string>

#include "Glimra/editor_window/core/project_name_editing.h"
#include "platform/foundation/instant.h"

namespace glimra::editor {
class TimelineEditor;
}
namespace glimra::model {
class ProjectManager;
}

// What the editor's header bar reads from the window around it and the operations it runs there.
// The window implements it and tells the bar to refresh when its state changes.
//
// Thread: GUI.
namespace glimra::editor_window {

class EditorHeaderHost {
public:
    virtual editor::TimelineEditor& editor() = 0;
    virtual model::ProjectManager& projectStore() = 0;
    virtual const ProjectNameEditing& projectNameEditing() const = 0;
    virtual bool isSidebarCollapsed() const = 0;
    // The wall clock the save status counts from.
    virtual Instant wallClockNow() const = 0;

    virtual void closeEditor() = 0;
    virtual void beginProjectRename() = 0;
    virtual void setProjectNameDraft(std::string draft) = 0;
    virtual void commitProjectRename() = 0;
    virtual void cancelProjectRename() = 0;
    virtual void projectNameFocusChanged(bool focused) = 0;
    virtual void toggleSidebar() = 0;
    virtual void toggleShortcutsPopover() = 0;
    virtual void setShowingExportSheet(bool showing) = 0;
    virtual void setShowingCanvasExport(bool showing) = 0;

protected:
    ~EditorHeaderHost() = default;
};

}  // namespace glimra::editor_window
