#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>

#include "Glimra/model/project_manager.h"

class QMessageBox;
class QPushButton;
class QWidget;

namespace glimra::editor {
class TimelineEditor;
}

// The alert that asks what becomes of the open project when its save was refused because the
// project's file changed elsewhere (another Glimra, a sync tool, another program) since this window
// opened or saved it (ProjectManager::saveConflict). "Keep Both" saves this version as a project of
// its own, "<name> (Copy)", and goes on editing that; "Replace" writes this version over the file;
// "Reload" takes the file's version into the editor, this one staying one undo step back. Each
// refusal the store tells is asked once; the alert is window-modal over the editor, and closing it
// without an answer leaves the file and the unsaved edits as they are.
//
// Thread: GUI. The editor and the store outlive it.
namespace glimra::editor_window {

class SaveConflictAlert final : public QObject {
public:
    // Watches the store for as long as `window` (its parent) lives.
    SaveConflictAlert(editor::TimelineEditor& editor, model::ProjectManager& store, QWidget* window);
    ~SaveConflictAlert() override;

    // The open alert and its answers, or null.
    QMessageBox* alert() const;
    QPushButton* keepBothButton() const { return keepBoth_; }
    QPushButton* replaceButton() const { return replace_; }
    QPushButton* reloadButton() const { return reload_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // Opens the alert for the conflict; `problem` tells why an earlier answer did not work.
    void ask(const model::ProjectSaveConflict& conflict, const std::string& problem);
    void answered(const model::ProjectSaveConflict& conflict);
    void reload(const model::ProjectSaveConflict& conflict);

    editor::TimelineEditor& editor_;
    model::ProjectManager& store_;
    QWidget* window_;
    QPointer<QMessageBox> alert_;
    QPushButton* keepBoth_ = nullptr;
    QPushButton* replace_ = nullptr;
    QPushButton* reload_ = nullptr;
    uint64_t askedOccurrence_ = 0;
};

}  // namespace glimra::editor_window
