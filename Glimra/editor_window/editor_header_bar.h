#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;

// The editor's header toolbar: the way back to the recorder, the project's name with in-place
// renaming, the save status, and on the right the sidebar toggle, the keyboard-shortcut help and
// the export menu. It reads the window's state and the editor and the project store, and runs the
// window's operations, all through EditorHeaderHost. The save status follows the store's saving
// flag and last save time, and its relative time is refreshed each minute.
//
// Thread: GUI.
namespace glimra::editor_window {

class EditorHeaderHost;
class PlainButton;

class EditorHeaderBar final : public QWidget {
public:
    // `host` must outlive the bar; it calls refresh() when its state changes.
    explicit EditorHeaderBar(EditorHeaderHost& host, QWidget* parent = nullptr);
    ~EditorHeaderBar() override;

    // For tests.
    PlainButton& backButton() { return *back_; }
    QLabel& nameLabel() { return *name_; }
    PlainButton& renameButton() { return *pencil_; }
    QLineEdit& nameField() { return *field_; }
    PlainButton& commitButton() { return *check_; }
    PlainButton& cancelButton() { return *cross_; }
    QLabel& saveStatusLabel() { return *statusText_; }
    QWidget& saveStatusIcon() { return *statusIcon_; }
    PlainButton& sidebarButton() { return *sidebar_; }
    PlainButton& shortcutsButton() { return *shortcuts_; }
    PlainButton& exportButton() { return *export_; }
    QMenu& exportMenu() { return *menu_; }

    void refresh();
    void refreshSaveStatus();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EditorHeaderHost& view_;
    PlainButton* back_;
    QLabel* name_;
    PlainButton* pencil_;
    QLineEdit* field_;
    PlainButton* check_;
    PlainButton* cross_;
    QWidget* statusIcon_;
    QLabel* statusText_;
    PlainButton* sidebar_;
    PlainButton* shortcuts_;
    PlainButton* export_;
    QMenu* menu_;
    QTimer* minuteTimer_;
    bool wasRenaming_ = false;
};

}  // namespace glimra::editor_window
