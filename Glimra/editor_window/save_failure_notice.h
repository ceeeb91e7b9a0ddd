#pragma once

#include <cstdint>
#include <optional>

#include <QFrame>

#include "Glimra/model/project_manager.h"

class QLabel;
class QPushButton;

namespace glimra::editor {
class TimelineEditor;
}

// The strip under the editor's header that says the open project could not be saved: where and why,
// that the edits stay open, "Save Again" and a close button. It appears for each failure of this
// project's save that the store tells (ProjectManager::saveFailure: the user's saves each time, the
// autosave once for the same failure), and goes when a save succeeds or the user closes it.
//
// Thread: GUI. The editor and the store must outlive it.
namespace glimra::editor_window {

class SaveFailureNotice final : public QFrame {
public:
    SaveFailureNotice(editor::TimelineEditor& editor, model::ProjectManager& store, QWidget* parent);

    QLabel& message() { return *message_; }
    QPushButton& saveAgainButton() { return *saveAgain_; }
    QPushButton& closeButton() { return *close_; }

private:
    void apply(const std::optional<model::ProjectSaveFailure>& failure);

    editor::TimelineEditor& editor_;
    QLabel* message_;
    QPushButton* saveAgain_;
    QPushButton* close_;
    uint64_t shownOccurrence_ = 0;
};

}  // namespace glimra::editor_window
