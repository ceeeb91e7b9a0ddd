#pragma once

#include <functional>
#include <memory>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "Glimra/editor/timeline_editor.h"

namespace glimra::app {

// Makes the editor screen the main window shows for a loaded editor. `onClose` is what the
// screen calls when the user leaves the editor; the screen keeps the editor alive while it lives.
using EditorViewFactory = std::function<QWidget*(std::shared_ptr<editor::TimelineEditor> editor,
                                                 std::function<void()> onClose, QWidget* parent)>;

// Stands for the editor screen until the editor window is part of the application: the project's
// name and a "Close" button.
// Thread: GUI.
class EditorPlaceholderView final : public QWidget {
    Q_OBJECT

public:
    EditorPlaceholderView(std::shared_ptr<editor::TimelineEditor> editor, std::function<void()> onClose,
                          QWidget* parent = nullptr);

    QLabel* nameLabel() const { return name_; }
    QPushButton* closeButton() const { return close_; }

private:
    std::shared_ptr<editor::TimelineEditor> editor_;
    QLabel* name_;
    QPushButton* close_;
};

// The factory of the placeholder.
EditorViewFactory placeholderEditorViewFactory();

}  // namespace glimra::app
