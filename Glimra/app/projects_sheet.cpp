/*
 * Shows the projects in a dialog and passes the user's choices on to the ContentView. The header,
 * create row, scroll area and footer are built once, while rebuildSections() discards and remakes
 * the rows whenever a watched project list or the current project changes. A click does not alter
 * the rows directly: it calls the view, and the list follows the published values. Deletion takes
 * two questions, and the view's two pending values say which one is open; showDeletionAlert()
 * keeps a single message box in step with them.
 */
#include "Glimra/app/projects_sheet.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

#include "Glimra/app/glimra_button.h"
#include "Glimra/app/glimra_section_header.h"
#include "Glimra/app/qt_look.h"
#include "Glimra/app/recorder_widgets.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::app {
namespace {

// A bar on the panel background, with a border line along its bottom edge when asked.
class SheetBar final : public QWidget {
public:
    SheetBar(bool bottomLine, QWidget* parent) : QWidget(parent), bottomLine_(bottomLine) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const model::Palette& colors = model::palette();
        QPainter painter(this);
        painter.fillRect(rect(), toQColor(colors.panelBackground));
        if (bottomLine_)
            painter.fillRect(QRect(0, height() - 1, width(), 1), toQColor(colors.border));
    }

private:
    bool bottomLine_;
};

QWidget* iconTile(bool current, QWidget* parent) {
    const model::Palette& colors = model::palette();
    auto* tile = new QWidget(parent);
    tile->setFixedSize(32, 32);
    tile->setAttribute(Qt::WA_StyledBackground);
    tile->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 6px;")
            .arg(cssColor(current ? withOpacity(colors.accent, 0.15) : QColor::fromRgbF(1, 1, 1, 0.04))));
    auto* layout = new QHBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* symbol = symbolLabel(current ? "film.fill" : "film",
                                 current ? toQColor(colors.accent) : toQColor(colors.textTertiary), 13, tile);
    // A style sheet without a selector also applies to child widgets, so the symbol would
    // otherwise paint the tile's tint a second time over it.
    symbol->setStyleSheet(QStringLiteral("background: transparent;"));
    layout->addWidget(symbol, 0, Qt::AlignCenter);
    return tile;
}

}  // namespace

ProjectsSheet::ProjectsSheet(ContentView& view, QWidget* parent) : QDialog(parent), view_(view) {
    setWindowTitle(QStringLiteral("Projects"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    fillBackground(this, toQColor(model::palette().appBackground));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(makeCreateRow());
    column->addWidget(horizontalRule(this));
    QScrollArea* scroll = scrollingColumn(sections_, this);
    sections_->setContentsMargins(0, 0, 0, 12);
    sections_->setSpacing(2);
    // The scroll area takes all the spare height, so the create row and the footer stay in view
    // however long the list gets.
    column->addWidget(scroll, 1);
    column->addWidget(horizontalRule(this));
    column->addWidget(makeFooter());

    // The content depends on all three values together, so the handler ignores the one it is given
    // and reads everything again. The watches come after the layout because their handlers use the
    // widgets built above.
    const auto rebuild = [this](const auto&) { rebuildSections(); };
    watch(view.settings().projects(), this, rebuild);
    watch(view.settings().currentProject(), this, rebuild);
    watch(view.projectManager().recentProjects(), this, rebuild);
    const auto alert = [this](const auto&) { showDeletionAlert(); };
    watch(view.pendingProjectDeletion, this, alert);
    watch(view.pendingProjectDeletionFinalConfirm, this, alert);
}

// Leaving out the base call for a confirm key keeps QDialog from handling Return itself, which
// could press a default button as well as Done.
void ProjectsSheet::keyPressEvent(QKeyEvent* event) {
    if (isConfirmKey(event)) {
        done_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

QWidget* ProjectsSheet::makeHeader() {
    const model::Palette& colors = model::palette();
    auto* bar = new SheetBar(true, this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 20, 20, 20);
    row->addWidget(textLabel(QStringLiteral("Projects"), 16, QFont::DemiBold, toQColor(colors.textPrimary), bar));
    row->addStretch(1);
    close_ = roundSymbolButton("xmark", toQColor(colors.textTertiary), QColor::fromRgbF(1, 1, 1, 0.06), 24, 12,
                               QString(), bar);
    connect(close_, &QToolButton::clicked, this, [this] { view_.showingProjectSheet.set(false); });
    row->addWidget(close_);
    return bar;
}

QWidget* ProjectsSheet::makeCreateRow() {
    const model::Palette& colors = model::palette();
    auto* create = new QWidget(this);
    auto* row = new QHBoxLayout(create);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(8);
    name_ = surfaceField(QStringLiteral("New project name"), 13, 8, create);
    bindText(name_, view_.newProjectName);
    row->addWidget(name_, 1);
    add_ = new QToolButton(create);
    add_->setIcon(ui::symbolIcon("plus", Qt::white, 12));
    add_->setIconSize(QSize(12, 12));
    add_->setFixedSize(32, 32);
    add_->setCursor(Qt::PointingHandCursor);
    connect(add_, &QToolButton::clicked, this, [this] { view_.createProjectFromSheet(); });
    // The style sheet has no rule for the disabled state, so the colour is set along with it:
    // muted for an empty name, accent otherwise. The palette is captured by copy, as the local
    // reference ends with this method.
    watch(view_.newProjectName, add_, [this, colors](const std::string& name) {
        add_->setEnabled(!name.empty());
        add_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 8px; background: %1; }")
                                .arg(cssColor(toQColor(name.empty() ? colors.textMuted : colors.accent))));
    });
    row->addWidget(add_);
    return create;
}

QWidget* ProjectsSheet::makeFooter() {
    const model::Palette& colors = model::palette();
    auto* bar = new SheetBar(false, this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 16, 16, 16);
    unsorted_ = new QPushButton(QStringLiteral("No Project (Unsorted)"), bar);
    unsorted_->setFlat(true);
    // Push buttons in a dialog are auto-default unless told otherwise, and Return could then pick
    // this one. It is turned off here and on Done, so keyPressEvent() decides what Return does.
    unsorted_->setAutoDefault(false);
    unsorted_->setFont(glimraFont(11));
    unsorted_->setCursor(Qt::PointingHandCursor);
    unsorted_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                                 .arg(cssColor(toQColor(colors.textTertiary))));
    connect(unsorted_, &QPushButton::clicked, this, [this] { view_.clearCurrentProject(); });
    row->addWidget(unsorted_);
    row->addStretch(1);
    done_ = new GlimraButton(GlimraButton::Style::primary, QStringLiteral("Done"), bar);
    done_->setAutoDefault(false);
    connect(done_, &QPushButton::clicked, this, [this] { view_.showingProjectSheet.set(false); });
    row->addWidget(done_);
    return bar;
}

// Rebuilds the whole list in the order current, recent, recording. The time is read only here, so
// whatever the content derives from it stays unchanged until the next rebuild.
void ProjectsSheet::rebuildSections() {
    model::ProjectManager& store = view_.projectManager();
    content_ = projectsSheetContent(view_.settings().projects().value(), view_.settings().currentProject().value(),
                                    store.recentProjects().value(), view_.now(),
                                    [&store](const Uuid& id) { return store.unavailableReason(id); });
    // takeAt() gives up ownership of the layout item, so it is deleted here, and its widget
    // separately; the closing stretch has no widget. A rebuild can start from a click on one of
    // these rows, so the widgets are deleted later rather than under their own signal, and hidden
    // because they remain children until then.
    while (QLayoutItem* item = sections_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // Both hold pointers to the widgets just discarded, so they are emptied before new rows are
    // added.
    shownRows_.clear();
    deleteButtons_.clear();
    if (content_.current) {
        addSection(QStringLiteral("Current"));
        addRow(*content_.current, QStringLiteral("Current"));  // clicking it does nothing
    }
    if (!content_.recent.empty()) {
        addSection(QStringLiteral("Recent Projects"));
        for (const auto& entry : content_.recent) {
            RowButton* row = addRow(entry.row, QStringLiteral("Recent Projects"));
            connect(row, &QAbstractButton::clicked, this,
                    [this, project = entry.project] { view_.openSavedProject(project); });
            connect(deleteButtons_[entry.project.id] = row->findChild<QToolButton*>(), &QToolButton::clicked, this,
                    [this, project = entry.project] { view_.requestProjectDeletion(project); });
        }
    }
    if (!content_.recording.empty()) {
        addSection(QStringLiteral("Recording Projects"));
        for (const auto& entry : content_.recording) {
            RowButton* row = addRow(entry.row, QStringLiteral("Recording Projects"));
            connect(row, &QAbstractButton::clicked, this,
                    [this, project = entry.project] { view_.selectRecordingProject(project); });
        }
    }
    if (content_.showsEmptyState) {
        const model::Palette& colors = model::palette();
        auto* empty = new QWidget;
        auto* layout = new QVBoxLayout(empty);
        layout->setContentsMargins(20, 40, 20, 40);
        layout->setSpacing(8);
        layout->addWidget(symbolLabel("folder", toQColor(colors.textMuted), 24, empty), 0, Qt::AlignHCenter);
        layout->addWidget(
            textLabel(QStringLiteral("No projects yet"), 12, QFont::Normal, toQColor(colors.textTertiary), empty), 0,
            Qt::AlignHCenter);
        QLabel* hint = textLabel(QStringLiteral("Create a project above or record something to get started."), 11,
                                 QFont::Normal, toQColor(colors.textMuted), empty);
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignHCenter);
        layout->addWidget(hint);
        sections_->addWidget(empty);
        // The empty state is listed with a null button, so readers of shownRows_ must check the
        // pointer.
        shownRows_.push_back({QStringLiteral("No projects yet"), nullptr});
    }
    // The stretch keeps a short list at the top. It has to come after the last row and is added
    // anew on each rebuild, since the loop above removes it too.
    sections_->addStretch(1);
}

void ProjectsSheet::addSection(const QString& title) {
    // Made without a parent; adding it to sections_ gives it one, and that parent then owns it.
    auto* header = new QWidget;
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(20, 12, 20, 4);
    layout->addWidget(new GlimraSectionHeader(title, std::nullopt, header));
    sections_->addWidget(header);
}

// Appends a row at the end of the column, so the order of calls is the order on screen. The
// section is just recorded with the button in shownRows_ and does not affect the placement.
RowButton* ProjectsSheet::addRow(const ProjectsSheetContent::Row& row, const QString& section) {
    const model::Palette& colors = model::palette();
    auto* button = new RowButton(row.isCurrent ? withOpacity(colors.accent, 0.06) : QColor(Qt::transparent),
                                 QColor(Qt::transparent), 0);
    QHBoxLayout* layout = button->row();
    layout->setContentsMargins(20, 8, 20, 8);
    layout->setSpacing(10);
    layout->addWidget(iconTile(row.isCurrent, button));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new ElidedLabel(button);
    name->setFont(glimraFont(13, row.isCurrent ? QFont::DemiBold : QFont::Normal));
    name->setFullText(QString::fromStdString(row.name));
    // Only the name is dimmed. The row stays enabled, so a click on an unavailable project still
    // reaches the view.
    if (!row.available)
        setWidgetOpacity(name, 0.5);
    texts->addWidget(name);
    auto* subtitle = new ElidedLabel(button);
    subtitle->setFont(glimraFont(10));
    QPalette muted = subtitle->palette();
    muted.setColor(QPalette::WindowText, toQColor(colors.textMuted));
    subtitle->setPalette(muted);
    subtitle->setFullText(QString::fromStdString(row.subtitle));
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    // The current mark wins: a row that is both current and deletable shows the check and no trash
    // button. The trash is a child button that takes its own clicks, so pressing it does not open
    // the project too.
    if (row.isCurrent) {
        layout->addWidget(symbolLabel("checkmark.circle.fill", toQColor(colors.accent), 14, button));
    } else if (row.deletable) {
        QToolButton* remove =
            symbolButton("trash", toQColor(colors.textMuted), 11, QStringLiteral("Delete project"), button);
        setWidgetOpacity(remove, 0.6);
        layout->addWidget(remove);
    }
    sections_->addWidget(button);
    shownRows_.push_back({section, button});
    return button;
}

// Only recent projects are entered in the map, so the id of a recording project that is not also
// recent gives null.
QToolButton* ProjectsSheet::deleteButtonOf(const Uuid& id) const {
    const auto found = deleteButtons_.find(id);
    return found == deleteButtons_.end() ? nullptr : found->second;
}

// Runs on a change of either pending value and copes with both orders. If the final value is set
// while the first still stands, the first box stays until its value empties, and the final one
// then replaces it in the same call. If the first empties before that, the box goes and the later
// change opens the final one.
void ProjectsSheet::showDeletionAlert() {
    const auto& first = view_.pendingProjectDeletion.value();
    const auto& final = view_.pendingProjectDeletionFinalConfirm.value();
    if (alert_ && (alertIsFinal_ ? !final : !first)) {
        QMessageBox* old = alert_;
        alert_ = nullptr;
        // Closing the box emits finished(), which would cancel a question that has already been
        // settled, so its connections to the sheet are cut first.
        old->disconnect(this);
        old->close();
        // This can run inside the box's own buttonClicked signal, so the box must outlive the
        // call.
        old->deleteLater();
    }
    // A box that still matches its pending value is left alone, so there is at most one at a time.
    if (alert_ || (!first && !final))
        return;
    // With both values set, the first question is the one asked.
    alertIsFinal_ = !first;
    auto* box = new QMessageBox(this);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    const QString title =
        alertIsFinal_ ? QStringLiteral("Confirm Permanent Deletion") : QStringLiteral("Delete Project?");
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(
        QString::fromStdString(alertIsFinal_ ? finalDeletionMessage(final) : firstDeletionMessage(first)));
    box->addButton(QMessageBox::Cancel);
    QPushButton* destructive = box->addButton(
        alertIsFinal_ ? QStringLiteral("Delete Project") : QStringLiteral("Continue"), QMessageBox::DestructiveRole);
    connect(box, &QMessageBox::buttonClicked, this, [this, destructive](QAbstractButton* clicked) {
        const bool isFinal = alertIsFinal_;
        if (clicked == destructive)
            isFinal ? view_.confirmProjectDeletion() : view_.continueProjectDeletion();
        else
            isFinal ? view_.cancelFinalProjectDeletion() : view_.cancelProjectDeletion();
    });
    // Any other dismissal ends the question as well.
    connect(box, &QDialog::finished, this,
            [this] { alertIsFinal_ ? view_.cancelFinalProjectDeletion() : view_.cancelProjectDeletion(); });
    alert_ = box;
    // open() returns at once, so the answer arrives through the connections above, which must be
    // in place by now.
    box->open();
}

}  // namespace glimra::app
