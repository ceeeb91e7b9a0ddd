#pragma once

#include <optional>
#include <string>

#include <QObject>
#include <QPointer>

class QMessageBox;
class QWidget;

namespace glimra::editor {
class TimelineEditor;
}

// The editor's "Error" alert: what the editor has to tell that the preview area cannot show. The
// preview area shows the editor's errorMessage only in place of a picture, so a refusal of a file
// the user chose (a track to add, a replacement) made while the preview plays is told here; and
// the files a load left out (intakeRefusal, which no preview build clears) are told once the
// window is on screen. The alert is window-modal over the editor, keeps its text until the user
// closes it, and then clears what it told.
//
// Thread: GUI. The editor outlives it.
namespace glimra::editor_window {

class EditorErrorAlert final : public QObject {
public:
    // Watches the editor for as long as `window` (its parent) lives.
    EditorErrorAlert(editor::TimelineEditor& editor, QWidget* window);
    ~EditorErrorAlert() override;

    // The open alert, or null.
    QMessageBox* alert() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Looks on the next turn of the event loop: a preview that fails takes its picture away in the
    // same turn in which it sets its error, and then shows the error itself.
    void refreshSoon();
    void refresh();
    void closed();

    editor::TimelineEditor& editor_;
    QWidget* window_;
    QPointer<QMessageBox> alert_;
    std::optional<std::string> toldError_;  // the errorMessage the open alert tells
    bool toldRefusal_ = false;              // whether it tells intakeRefusal
};

}  // namespace glimra::editor_window
