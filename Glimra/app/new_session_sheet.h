#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QWidget>

#include "Glimra/app/core/content_view.h"

namespace glimra::app {

class GlimraButton;
class RowButton;

// The new recording session prompt, as a window-modal sheet 380 wide and 260 high (420 with
// saved projects): name a recording project and create it (its button, or Return in the name
// field), skip, or open one of the last three saved projects. Every way out sets
// showingNewProjectPrompt to false.
// Thread: GUI.
class NewSessionSheet final : public QDialog {
    Q_OBJECT

public:
    NewSessionSheet(ContentView& view, QWidget* parent);

    QLineEdit* nameField() const { return name_; }
    GlimraButton* skipButton() const { return skip_; }
    GlimraButton* createButton() const { return create_; }
    const std::vector<RowButton*>& recentRows() const { return recentRows_; }

protected:
    // Ctrl+Return creates (while a name is typed), Ctrl+Escape skips.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeForm();
    QWidget* makeRecent(const std::vector<model::ProjectMetadata>& recent);

    ContentView& view_;
    QLineEdit* name_ = nullptr;
    GlimraButton* skip_ = nullptr;
    GlimraButton* create_ = nullptr;
    std::vector<RowButton*> recentRows_;
};

}  // namespace glimra::app
