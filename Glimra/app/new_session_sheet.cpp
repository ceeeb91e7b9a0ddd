/*
 * Builds the prompt from top to bottom as a header, a form and, when there are any, rows of recent
 * projects. Buttons and rows pass the user's choice to the ContentView and do not close the sheet
 * themselves. The typed name is kept in the view's newProjectName, and a watch on it decides
 * whether Create is enabled. Keys act by clicking the same buttons, so keyboard and mouse take one
 * path. makeForm() has to run before a key can arrive, since the buttons are null until then.
 */
#include "Glimra/app/new_session_sheet.h"

#include <algorithm>

#include <QVBoxLayout>

#include "Glimra/app/glimra_button.h"
#include "Glimra/app/glimra_logo.h"
#include "Glimra/app/qt_look.h"
#include "Glimra/app/recorder_widgets.h"

namespace glimra::app {
namespace {

// The icon tile, the name and subtitle, and the chevron of one recent project; `unavailable`: why
// it cannot be opened now, which the subtitle then says.
RowButton* recentRow(const model::ProjectMetadata& project, const Instant& now,
                     const std::optional<std::string>& unavailable, QWidget* parent) {
    const model::Palette& colors = model::palette();
    auto* button = new RowButton(QColor::fromRgbF(1, 1, 1, 0.04), QColor::fromRgbF(1, 1, 1, 0.06), 8, parent);
    QHBoxLayout* row = button->row();
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    auto* tile = new QWidget(button);
    tile->setFixedSize(28, 28);
    tile->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 4px;").arg(cssColor(withOpacity(colors.accent, 0.15))));
    auto* tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    QLabel* film = symbolLabel("film", toQColor(colors.accent), 11, tile);
    // The tile's style sheet has no selector, so it reaches the tile's children as well. Without
    // this line the label would lay the 0.15 accent over the tile a second time, giving about 0.28
    // behind the icon (1 - 0.85 x 0.85).
    film->setStyleSheet(QStringLiteral("background: transparent;"));
    tileLayout->addWidget(film, 0, Qt::AlignCenter);
    row->addWidget(tile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new ElidedLabel(button);
    name->setFont(glimraFont(13, QFont::Medium));
    name->setFullText(QString::fromStdString(project.name));
    // Only the name is dimmed. The row stays enabled, and its click still goes to the view, which
    // decides what comes of it.
    if (unavailable)
        setWidgetOpacity(name, 0.5);
    texts->addWidget(name);
    const std::string subtitle = unavailable ? unavailableSubtitle(*unavailable) : promptRecentSubtitle(project, now);
    texts->addWidget(
        textLabel(QString::fromStdString(subtitle), 10, QFont::Normal, toQColor(colors.textMuted), button));
    row->addLayout(texts, 1);
    row->addWidget(symbolLabel("chevron.right", toQColor(colors.textMuted), 10, button));
    return button;
}

}  // namespace

NewSessionSheet::NewSessionSheet(ContentView& view, QWidget* parent) : QDialog(parent), view_(view) {
    setWindowTitle(QStringLiteral("New Recording Session"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kNewSessionSheetWidth, view.newSessionSheetHeight());
    fillBackground(this, toQColor(model::palette().appBackground));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(makeForm());
    // The list is read once, as the sheet is made; a project saved while it is open gets no row.
    // An empty list leaves out the whole block, with its rule and title.
    if (const auto recent = view.newSessionRecentProjects(); !recent.empty())
        column->addWidget(makeRecent(recent));
    // Spare height gathers below the blocks instead of spreading between them. With a set height
    // of 260 and contents that need 240, the 20 left over lie here; contents that need 275 make
    // the sheet 275 high and leave nothing.
    column->addStretch(1);
    // The set height, or more where the wrapped hint needs it: a squeezed hint loses its descenders.
    setFixedHeight(std::max(view.newSessionSheetHeight(), column->totalHeightForWidth(kNewSessionSheetWidth)));
}

void NewSessionSheet::keyPressEvent(QKeyEvent* event) {
    // The key is used up even while Create is disabled: it then does nothing and does not go on to
    // QDialog.
    if (isConfirmKey(event)) {
        if (create_->isEnabled())
            create_->click();
        return;
    }
    if (isSkipKey(event)) {
        skip_->click();
        return;
    }
    // A key that neither test takes keeps the meaning QDialog gives it.
    QDialog::keyPressEvent(event);
}

QWidget* NewSessionSheet::makeHeader() {
    const model::Palette& colors = model::palette();
    auto* header = new QWidget(this);
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(8);
    auto* logo = new QLabel(header);
    logo->setPixmap(glimraLogo(32, devicePixelRatioF()));
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addWidget(
        textLabel(QStringLiteral("New Recording Session"), 16, QFont::DemiBold, toQColor(colors.textPrimary), header),
        0, Qt::AlignHCenter);
    QLabel* hint = textLabel(QStringLiteral("Name your project so your recordings and edits are saved automatically."),
                             12, QFont::Normal, toQColor(colors.textSecondary), header);
    // Wrapping makes the hint's height depend on its width, which is why the constructor asks the
    // layout for its height at the sheet's width.
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    layout->addWidget(hint);
    return header;
}

QWidget* NewSessionSheet::makeForm() {
    auto* form = new QWidget(this);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(12);
    name_ = surfaceField(QStringLiteral("Project name"), 14, 10, form);
    // Creating passes no name along: createProjectFromPrompt() has to find it in the view, so the
    // field must stay bound to it.
    bindText(name_, view_.newProjectName);
    layout->addWidget(name_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    skip_ = new GlimraButton(GlimraButton::Style::secondary, QStringLiteral("Skip"), form);
    create_ = new GlimraButton(GlimraButton::Style::primary, QStringLiteral("Create Project"), form);
    // Push buttons in a QDialog are auto-default from the start, so Return in the name field would
    // also make the dialog click one of them. With both flags off, Return acts only through the
    // returnPressed handler below.
    for (QPushButton* button : {static_cast<QPushButton*>(skip_), static_cast<QPushButton*>(create_)}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    buttons->addStretch(1);
    buttons->addWidget(skip_);
    buttons->addWidget(create_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(skip_, &QPushButton::clicked, this, [this] { view_.skipNewSessionPrompt(); });
    connect(create_, &QPushButton::clicked, this, [this] { view_.createProjectFromPrompt(); });
    // Return in the name field creates, as the button does.
    connect(name_, &QLineEdit::returnPressed, this, [this] {
        if (create_->isEnabled())
            create_->click();
    });
    // This one test governs every way to create: the button, Return in the field and the confirm
    // key all depend on the enabled state.
    watch(view_.newProjectName, create_, [this](const std::string& name) { create_->setEnabled(!name.empty()); });
    return form;
}

QWidget* NewSessionSheet::makeRecent(const std::vector<model::ProjectMetadata>& recent) {
    const model::Palette& colors = model::palette();
    auto* block = new QWidget(this);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(24, 16, 24, 0);
    layout->setSpacing(8);
    layout->addWidget(horizontalRule(block));
    layout->addSpacing(8);
    QLabel* title =
        textLabel(QStringLiteral("OR OPEN RECENT"), 10, QFont::DemiBold, toQColor(colors.textTertiary), block);
    title->setFont(glimraFont(10, QFont::DemiBold, 1.5));
    layout->addWidget(title);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(4);
    // Read once for all rows, so that their subtitles count from the same moment.
    const Instant now = view_.now();
    for (const model::ProjectMetadata& project : recent) {
        RowButton* row = recentRow(project, now, view_.projectManager().unavailableReason(project.id), block);
        // The metadata is copied into the handler, because the list belongs to the constructor and
        // is gone by the time a row is clicked.
        connect(row, &QAbstractButton::clicked, this, [this, project] { view_.openRecentProjectFromPrompt(project); });
        recentRows_.push_back(row);
        rows->addWidget(row);
    }
    layout->addLayout(rows);
    return block;
}

}  // namespace glimra::app
