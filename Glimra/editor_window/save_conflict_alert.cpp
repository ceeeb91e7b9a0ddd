/*
 * Asks about a refused save and carries out the answer. The store's signal and the window's show
 * event both lead to refresh(), which decides whether ask() opens the alert. The alert's finished
 * signal leads to answered(), which settles the conflict with the store and then saves a copy,
 * saves over the file or reloads it; a reload that fails goes back to ask() with the reason.
 * alert_ keeps a second alert from opening over the first, and askedOccurrence_ keeps one refusal
 * from being asked twice.
 */
#include "Glimra/editor_window/save_conflict_alert.h"

#include <utility>

#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "Glimra/editor/timeline_editor.h"
#include "platform/foundation/log.h"
#include "platform/ui/published_signal.h"

namespace glimra::editor_window {

SaveConflictAlert::SaveConflictAlert(editor::TimelineEditor& editor, model::ProjectManager& store, QWidget* window)
    : QObject(window), editor_(editor), store_(store), window_(window) {
    auto* signal = new ui::PublishedSignal(store_.saveConflict(), this);
    connect(signal, &ui::PublishedSignal::changed, this, &SaveConflictAlert::refresh);
    // A refusal told while the window was hidden is asked once it is on screen.
    window_->installEventFilter(this);
}

SaveConflictAlert::~SaveConflictAlert() {
    if (alert_) {
        // Disconnected first, so that closing the alert cannot call answered() on an object being
        // destroyed.
        alert_->disconnect(this);
        alert_->close();
        alert_->deleteLater();
    }
}

QMessageBox* SaveConflictAlert::alert() const {
    return alert_;
}

bool SaveConflictAlert::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Show)
        QTimer::singleShot(0, this, &SaveConflictAlert::refresh);
    return false;
}

void SaveConflictAlert::refresh() {
    const std::optional<model::ProjectSaveConflict> conflict = store_.saveConflictOf(editor_.currentProject().id);
    // A conflict passed over because the window is hidden or an alert is open is not marked as
    // asked, so a later signal or show can still raise it.
    if (!conflict || conflict->occurrence == askedOccurrence_ || alert_ || !window_->isVisible())
        return;
    ask(*conflict, {});
}

void SaveConflictAlert::ask(const model::ProjectSaveConflict& conflict, const std::string& problem) {
    askedOccurrence_ = conflict.occurrence;
    const QString name = QString::fromStdString(conflict.projectName.empty() ? "The project" : conflict.projectName);
    alert_ = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Project Changed Elsewhere"),
        QStringLiteral("\u201C%1\u201D was changed elsewhere since this window opened or saved it.").arg(name),
        QMessageBox::NoButton, window_);
    alert_->setObjectName(QStringLiteral("saveConflictAlert"));
    // Only the name of this copy is used; the one that Keep Both saves is made in answered(), from
    // the project as it is by then.
    QString detail = QStringLiteral(
                         "Another Glimra window or another program wrote %1, and Glimra did not save over it: your "
                         "latest changes are not on disk.\n\nKeep both by saving your version as \u201C%2\u201D, "
                         "replace the file with your version, or reload the file's version here (your version stays "
                         "one Undo back)?")
                         .arg(QString::fromStdString(conflict.file.string()),
                              QString::fromStdString(model::copyAsProjectOfItsOwn(editor_.currentProject()).name));
    if (!problem.empty())
        detail = QString::fromStdString(problem) + QStringLiteral("\n\n") + detail;
    alert_->setInformativeText(detail);
    keepBoth_ = alert_->addButton(QStringLiteral("Keep Both"), QMessageBox::AcceptRole);
    replace_ = alert_->addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    reload_ = alert_->addButton(QStringLiteral("Reload"), QMessageBox::ActionRole);
    alert_->setDefaultButton(keepBoth_);
    alert_->setWindowModality(Qt::WindowModal);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    // The buttons and every other way of closing it end here, once.
    connect(alert_, &QDialog::finished, this, [this, conflict] { answered(conflict); });
    // Returns at once; the answer arrives through finished.
    alert_->open();
}

void SaveConflictAlert::answered(const model::ProjectSaveConflict& conflict) {
    const QAbstractButton* clicked = alert_ ? alert_->clickedButton() : nullptr;
    // Compared before the pointers are cleared: once they are null, a null `clicked` would equal
    // keepBoth_ and pass for an answer.
    const bool keepBoth = clicked == keepBoth_;
    const bool replace = clicked == replace_;
    const bool reloading = clicked == reload_;
    // Cleared before acting on the answer, since refresh() asks nothing while alert_ is set and
    // the save below may be refused anew.
    alert_ = nullptr;
    keepBoth_ = replace_ = reload_ = nullptr;
    if (!keepBoth && !replace && !reloading)
        return;  // unanswered: the file and the unsaved edits stay as they are
    store_.settleSaveConflict(conflict.projectId);
    // The answer concerns the project that was asked about; another one opened in the meantime
    // must not be copied, saved or replaced.
    if (editor_.currentProject().id != conflict.projectId)
        return;
    if (keepBoth) {
        logMessage(LogCategory::save, "The user keeps both versions of " + logSafe(conflict.projectName));
        // The copy takes the project's place before the save, so that saveProject() writes the
        // copy and leaves the disputed file alone.
        editor_.changeProjectWithoutUndo(
            [](model::TimelineProject& project) { project = model::copyAsProjectOfItsOwn(std::move(project)); });
        editor_.saveProject();
    } else if (replace) {
        logMessage(LogCategory::save, "The user replaces the changed file " + logSafe(conflict.file.string()));
        // Has to come before the save, which is refused while the file counts as changed
        // elsewhere.
        store_.acceptProjectFileAsSeen(conflict.projectId);
        editor_.saveProject();
    } else {
        reload(conflict);
    }
}

void SaveConflictAlert::reload(const model::ProjectSaveConflict& conflict) {
    logMessage(LogCategory::opened, "The user reloads the changed file " + logSafe(conflict.file.string()));
    // The result may come after this object is gone or another project has been opened; the
    // callback checks for both before it touches the editor.
    const QPointer<SaveConflictAlert> self(this);
    store_.openProjectWithReason(conflict.projectId, [self, conflict](Result<model::TimelineProject> stored) {
        if (!self || self->editor_.currentProject().id != conflict.projectId)
            return;
        // On failure ask() is called directly, because refresh() would skip an occurrence that was
        // already asked.
        if (!stored) {
            // Nothing changed here: the question stands, with the reason the file could not be read.
            self->ask(conflict, "The file's version could not be read. " + stored.error().message);
            return;
        }
        self->editor_.replaceWithStoredProject(std::move(stored).value());
    });
}

}  // namespace glimra::editor_window
