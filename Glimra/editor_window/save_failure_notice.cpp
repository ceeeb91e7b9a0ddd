/*
 * A bar that tells of a failed save of the project open in the editor. It starts hidden, and from
 * then on the store's published failure drives it through apply(): a new failure of this project
 * fills and shows it, an empty value hides it. Save Again only starts another save, so the bar
 * stays until the store publishes the outcome.
 */
#include "Glimra/editor_window/save_failure_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/inspectors/rack_painting.h"
#include "platform/ui/published_signal.h"

namespace glimra::editor_window {

SaveFailureNotice::SaveFailureNotice(editor::TimelineEditor& editor, model::ProjectManager& store, QWidget* parent)
    : QFrame(parent), editor_(editor) {
    setObjectName(QStringLiteral("saveFailureNotice"));
    // The selector matches the object name set above, which keeps the background and border off
    // the child widgets.
    setStyleSheet(
        QStringLiteral("#saveFailureNotice { background: #4A1F1C; border-bottom: 1px solid #7A2E28; }"
                       "QLabel { color: #FFD9D4; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 8, 6);
    row->setSpacing(10);
    message_ = new QLabel(this);
    message_->setFont(inspectors::rackFont(11, QFont::Normal));
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(message_, 1);
    saveAgain_ = new QPushButton(QStringLiteral("Save Again"), this);
    // Clicking the button leaves the keyboard focus where it was.
    saveAgain_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(saveAgain_);
    close_ = new QPushButton(QStringLiteral("\u2715"), this);
    close_->setFlat(true);
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setToolTip(QStringLiteral("Hide this notice"));
    row->addWidget(close_);
    connect(saveAgain_, &QPushButton::clicked, this, [this] { editor_.saveProject(); });
    connect(close_, &QPushButton::clicked, this, &QWidget::hide);
    // Hidden explicitly, so that showing the parent does not bring the bar up with it, and before
    // the binding, so that a failure delivered from there on is not hidden again.
    hide();
    ui::bindPublished<std::optional<model::ProjectSaveFailure>>(
        store.saveFailure(), this, [this](const std::optional<model::ProjectSaveFailure>& failure) { apply(failure); });
}

void SaveFailureNotice::apply(const std::optional<model::ProjectSaveFailure>& failure) {
    if (!failure || failure->projectId != editor_.currentProject().id) {
        // Another project's failure leaves this one's notice as it is; a success takes it away.
        if (!failure)
            hide();
        return;
    }
    // Closing the bar keeps shownOccurrence_, so failure 3, once closed, stays away if published
    // again, while failure 4 shows the bar anew.
    if (failure->occurrence == shownOccurrence_)
        return;
    shownOccurrence_ = failure->occurrence;
    // All the texts go into one arg() call, so a "%2" inside a project name is not taken for a
    // placeholder.
    message_->setText(QStringLiteral("\u201C%1\u201D was not saved: Glimra could not write to %2. %3 "
                                     "Your edits stay open here, and Glimra saves again after your next change.")
                          .arg(QString::fromStdString(failure->projectName),
                               QString::fromStdString(failure->folder.string()),
                               QString::fromStdString(failure->reason)));
    show();
}

}  // namespace glimra::editor_window
