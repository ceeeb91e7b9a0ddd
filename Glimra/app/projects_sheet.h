#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Glimra/app/core/content_view.h"
#include "Glimra/app/core/projects_sheet_content.h"

namespace glimra::app {

class GlimraButton;
class RowButton;

// The projects sheet, window-modal, 420 x 480: create a recording project, pick the current one or
// none, open a saved project, and start deleting one; the two confirmations of a deletion appear
// over the sheet while their value in the view is set.
// Thread: GUI.
class ProjectsSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 480;

    ProjectsSheet(ContentView& view, QWidget* parent);

    QLineEdit* nameField() const { return name_; }
    QToolButton* addButton() const { return add_; }
    QToolButton* closeButton() const { return close_; }
    QPushButton* unsortedButton() const { return unsorted_; }
    GlimraButton* doneButton() const { return done_; }
    const ProjectsSheetContent& content() const { return content_; }
    // The rows in the order shown, with their section's title before them ("Current", ...); the
    // empty state shows as the title "No projects yet" with no row.
    const std::vector<std::pair<QString, RowButton*>>& shownRows() const { return shownRows_; }
    // The delete button of a saved project's row.
    QToolButton* deleteButtonOf(const Uuid& id) const;
    // The deletion alert shown now, if any.
    QMessageBox* deletionAlert() const { return alert_; }

protected:
    // Ctrl+Return is "Done".
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeCreateRow();
    QWidget* makeFooter();
    void rebuildSections();
    void addSection(const QString& title);
    RowButton* addRow(const ProjectsSheetContent::Row& row, const QString& section);
    void showDeletionAlert();

    ContentView& view_;
    ProjectsSheetContent content_;
    QLineEdit* name_ = nullptr;
    QToolButton* add_ = nullptr;
    QToolButton* close_ = nullptr;
    QPushButton* unsorted_ = nullptr;
    GlimraButton* done_ = nullptr;
    QVBoxLayout* sections_ = nullptr;
    std::vector<std::pair<QString, RowButton*>> shownRows_;
    std::map<Uuid, QToolButton*> deleteButtons_;
    QPointer<QMessageBox> alert_;
    bool alertIsFinal_ = false;
};

}  // namespace glimra::app
