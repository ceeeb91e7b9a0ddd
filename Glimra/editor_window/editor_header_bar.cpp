/*
 * Builds the strip along the top of the editor and keeps it in step with state held elsewhere.
 * Clicks and typing go to the host as operations; the host changes its state and calls refresh(),
 * which rewrites the widgets from it, so the widgets hold no truth of their own about the name,
 * the draft or the sidebar. The save status runs on a second path: published values of the editor
 * and the store, plus a minute timer, lead to refreshSaveStatus(), which works out one status for
 * both icon and label. An event filter catches the double-click, Escape and focus changes.
 */
#include "Glimra/editor_window/editor_header_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/editor_window/core/value_texts.h"
#include "Glimra/editor_window/editor_header_host.h"
#include "Glimra/editor_window/plain_button.h"
#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/model/editor_palette.h"
#include "Glimra/model/project_manager.h"
#include "platform/ui/published_signal.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::editor_window {
namespace {

using inspectors::rackFont;
using inspectors::toQColor;

// These two are fixed here and not taken from the palette. The green serves the saved tick and the
// button that commits a rename; the red serves the failure dot and its text.
const QColor kSavedGreen(0x6E, 0xE7, 0xA8);
const QColor kFailedRed(0xFF, 0x45, 0x3A);

QColor color(model::Color value) {
    return toQColor(value);
}

// The status's leading mark: a turning arc while saving, the accent dot while unsaved, the green
// tick once saved.
class StatusIcon final : public QWidget {
public:
    // The timer is made here but runs only while show() is given the saving kind, so an idle icon
    // causes no repaints. At 30 degrees every 80 ms a full turn takes 12 steps, or 960 ms.
    explicit StatusIcon(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
        setFixedSize(12, 12);
        timer_->setInterval(80);
        connect(timer_, &QTimer::timeout, this, [this] {
            // The angle stays within 0 to 330: after 330 the sum is 360, which wraps to 0.
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }
    // Sets the kind, the visibility and the timer together; the paint event then draws from kind_.
    // This overload hides QWidget::show() for callers that hold a StatusIcon. Calling it again
    // with the saving kind restarts the current 80 ms step but keeps the angle, so the arc goes on
    // from where it was.
    void show(SaveStatus::Kind kind) {
        kind_ = kind;
        setVisible(kind != SaveStatus::Kind::none);
        kind == SaveStatus::Kind::saving ? timer_->start() : timer_->stop();
        update();
    }
    SaveStatus::Kind kind() const { return kind_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const model::EditorPalette& palette = model::editorPalette();
        switch (kind_) {
            case SaveStatus::Kind::saving:
                // A spinner at half size, centred in its 12 x 12 frame.
                painter.setPen(QPen(color(palette.tertiaryText), 1.5, Qt::SolidLine, Qt::RoundCap));
                // QPainter counts angles in sixteenths of a degree, hence the factors of 16. At
                // angle_ 30 the arc starts at 480 and spans 4320, three quarters of a circle.
                // Positive angles run counter-clockwise, and so does the spinner.
                painter.drawArc(QRectF(3, 3, 6, 6), angle_ * 16, 270 * 16);
                break;
            case SaveStatus::Kind::unsaved:
            // Unsaved and failed share the dot and differ only in its colour.
            case SaveStatus::Kind::failed:
                painter.setPen(Qt::NoPen);
                painter.setBrush(kind_ == SaveStatus::Kind::failed ? kFailedRed : color(palette.accent));
                painter.drawEllipse(QRectF(2, 2, 8, 8));
                break;
            case SaveStatus::Kind::saved: {
                QColor green = kSavedGreen;
                green.setAlphaF(0.8f);
                // A 10-pixel symbol drawn at (1, 1) sits in the middle of the 12 x 12 widget.
                painter.drawPixmap(1, 1, ui::symbolPixmap("checkmark.circle.fill", green, 10, devicePixelRatioF()));
                break;
            }
            case SaveStatus::Kind::none:
                break;
        }
    }

private:
    QTimer* timer_;
    SaveStatus::Kind kind_ = SaveStatus::Kind::none;
    int angle_ = 0;
};

// Makes a button with a symbol alone; the rest of the look keeps its defaults. The parent owns the
// result.
PlainButton* symbolButton(const char* symbol, int size, QColor tint, QWidget* parent) {
    PlainButton::Look look;
    look.symbol = symbol;
    look.symbolSize = size;
    look.color = tint;
    return new PlainButton(look, parent);
}

}  // namespace

// Reads the host while it runs (editor, store, rename state, sidebar state, clock), so the host
// must have all of these ready before it makes the bar. The widgets come first, then the bindings,
// then the first refresh(), because both refresh functions reach into widgets from all over the
// row.
EditorHeaderBar::EditorHeaderBar(EditorHeaderHost& view, QWidget* parent)
    : QWidget(parent), view_(view), minuteTimer_(new QTimer(this)) {
    const model::EditorPalette& palette = model::editorPalette();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 7, 12, 7);

    PlainButton::Look backLook;
    backLook.symbol = "chevron.left";
    backLook.symbolSize = 11;
    backLook.text = QStringLiteral("Record");
    backLook.font = rackFont(12, QFont::Medium);
    backLook.color = color(palette.secondaryText);
    backLook.paddingX = 10;
    backLook.paddingY = 6;
    backLook.fill = color(palette.panelBackground);
    backLook.outline = color(palette.hairline);
    back_ = new PlainButton(backLook, this);
    connect(back_, &QAbstractButton::clicked, this, [this] { view_.closeEditor(); });
    row->addWidget(back_);

    auto* nameArea = new QHBoxLayout;
    nameArea->setSpacing(6);
    name_ = new QLabel(this);
    name_->setFont(rackFont(14, QFont::DemiBold));
    name_->setStyleSheet(QStringLiteral("color: #E7E9EC;"));
    // QLabel has no signal for a double-click, so eventFilter() watches the label for it.
    name_->installEventFilter(this);
    pencil_ = symbolButton("pencil", 11, color(palette.tertiaryText), this);
    pencil_->setToolTip(QStringLiteral("Rename project"));
    connect(pencil_, &QAbstractButton::clicked, this, [this] { view_.beginProjectRename(); });
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Project name"));
    field_->setFrame(false);
    field_->setFont(rackFont(14, QFont::DemiBold));
    field_->setStyleSheet(QStringLiteral("QLineEdit { color: #E7E9EC; background: transparent; border: none; }"));
    field_->setMinimumWidth(120);
    field_->setMaximumWidth(260);
    field_->installEventFilter(this);
    // textEdited fires for the user's typing and not for setText(), so the text that refresh()
    // writes into the field does not come back here as a new draft.
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& text) { view_.setProjectNameDraft(text.toStdString()); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { view_.commitProjectRename(); });
    check_ = symbolButton("checkmark.circle.fill", 12, kSavedGreen, this);
    connect(check_, &QAbstractButton::clicked, this, [this] { view_.commitProjectRename(); });
    cross_ = symbolButton("xmark.circle.fill", 12, color(palette.tertiaryText), this);
    connect(cross_, &QAbstractButton::clicked, this, [this] { view_.cancelProjectRename(); });
    // All five widgets stay in one row for good. refresh() shows either the first two or the last
    // three, and the layout closes up over the hidden ones.
    for (QWidget* widget : std::initializer_list<QWidget*>{name_, pencil_, field_, check_, cross_})
        nameArea->addWidget(widget);
    row->addLayout(nameArea);

    auto* status = new QHBoxLayout;
    status->setSpacing(4);
    statusIcon_ = new StatusIcon(this);
    statusText_ = new QLabel(this);
    statusText_->setFont(rackFont(11, QFont::Normal));
    status->addWidget(statusIcon_);
    status->addWidget(statusText_);
    row->addLayout(status);
    // The stretch takes up the spare width and so pushes the buttons added after it to the
    // right-hand end.
    row->addStretch(1);

    sidebar_ = symbolButton("sidebar.leading", 14, color(palette.tertiaryText), this);
    connect(sidebar_, &QAbstractButton::clicked, this, [this] { view_.toggleSidebar(); });
    row->addWidget(sidebar_);
    shortcuts_ = symbolButton("keyboard", 14, color(palette.tertiaryText), this);
    shortcuts_->setToolTip(QStringLiteral("Keyboard Shortcuts"));
    connect(shortcuts_, &QAbstractButton::clicked, this, [this] { view_.toggleShortcutsPopover(); });
    row->addWidget(shortcuts_);

    PlainButton::Look exportLook;
    exportLook.symbol = "square.and.arrow.up";
    exportLook.symbolSize = 12;
    exportLook.text = QStringLiteral("Export");
    exportLook.font = rackFont(12, QFont::DemiBold);
    exportLook.color = QColor::fromRgbF(0, 0, 0, 0.9f);
    exportLook.paddingX = 12;
    exportLook.paddingY = 6;
    exportLook.fill = color(palette.accent);
    export_ = new PlainButton(exportLook, this);
    // The menu is not attached to the button; the click handler below opens it at the button's
    // lower left corner. popup() returns at once, so the handler does not wait for a choice.
    menu_ = new QMenu(this);
    menu_->addAction(ui::symbolIcon("film", Qt::white), QStringLiteral("Quick Export"), this,
                     [this] { view_.setShowingExportSheet(true); });
    menu_->addAction(ui::symbolIcon("rectangle.inset.filled.and.person.filled", Qt::white),
                     QStringLiteral("Canvas Export"), this, [this] { view_.setShowingCanvasExport(true); });
    connect(export_, &QAbstractButton::clicked, this,
            [this] { menu_->popup(export_->mapToGlobal(QPoint(0, export_->height()))); });
    row->addWidget(export_);

    editor::TimelineEditor& editor = view_.editor();
    ui::bindPublished<model::TimelineProject>(editor.project(), this, [this](const auto&) { refresh(); });
    // The five bindings from here on end in the same function. It reads every input afresh, so the
    // value each of them delivers can be ignored and their order does not matter.
    ui::bindPublished<bool>(editor.hasUnsavedChanges(), this, [this](bool) { refreshSaveStatus(); });
    ui::bindPublished<bool>(view_.projectStore().isSaving(), this, [this](bool) { refreshSaveStatus(); });
    ui::bindPublished<std::optional<model::ProjectSaveFailure>>(view_.projectStore().saveFailure(), this,
                                                                [this](const auto&) { refreshSaveStatus(); });
    ui::bindPublished<std::optional<model::ProjectSaveConflict>>(view_.projectStore().saveConflict(), this,
                                                                 [this](const auto&) { refreshSaveStatus(); });
    ui::bindPublished<std::optional<Instant>>(view_.projectStore().lastSaveTime(), this,
                                              [this](const auto&) { refreshSaveStatus(); });
    // Nothing is published merely because time passes, so the wording that depends on the time
    // since the last save needs a tick of its own. It can lag behind the clock by up to a minute.
    minuteTimer_->setInterval(60'000);
    connect(minuteTimer_, &QTimer::timeout, this, &EditorHeaderBar::refreshSaveStatus);
    minuteTimer_->start();
    refresh();
}

EditorHeaderBar::~EditorHeaderBar() {
    // Focus moves while the widgets go are no edits of the name.
    name_->removeEventFilter(this);
    field_->removeEventFilter(this);
}

// Writes the host's state into the widgets and may be called at any time, also when nothing has
// changed. It runs on the host's call and whenever the project is published.
void EditorHeaderBar::refresh() {
    const ProjectNameEditing& editing = view_.projectNameEditing();
    const bool renaming = editing.isRenaming;
    name_->setText(QString::fromStdString(view_.editor().currentProject().name));
    name_->setVisible(!renaming);
    pencil_->setVisible(!renaming);
    // Hiding a field that has the keyboard makes Qt send it a FocusOut, which the filter passes to
    // the host. The host's renaming flag is already down at that point, which is how it can tell
    // this from the user leaving the field.
    field_->setVisible(renaming);
    check_->setVisible(renaming);
    cross_->setVisible(renaming);
    const QString draft = QString::fromStdString(editing.draft);
    // setText() moves the cursor to the end. Typing x in the middle of Demo gives Dexmo in both
    // field and draft, so the test fails and the cursor stays where the user was typing.
    if (field_->text() != draft)
        field_->setText(draft);
    // The host asks for the focus through a flag in its state. The field must already be visible
    // to take it, so this comes after the setVisible() calls above.
    if (renaming && editing.fieldFocused && !field_->hasFocus())
        field_->setFocus(Qt::OtherFocusReason);
    wasRenaming_ = renaming;
    const bool collapsed = view_.isSidebarCollapsed();
    // The symbol and the tooltip follow the same flag, and the tooltip names what a click would do
    // next.
    sidebar_->setSymbol(collapsed ? "sidebar.leading" : "sidebar.left");
    sidebar_->setToolTip(collapsed ? QStringLiteral("Show Layout/Background sidebar")
                                   : QStringLiteral("Hide Layout/Background sidebar"));
}

// Failure, conflict and last save time are looked up under the current project's id, so trouble
// with another project in the same store does not show here.
void EditorHeaderBar::refreshSaveStatus() {
    model::ProjectManager& store = view_.projectStore();
    const auto failure = store.saveFailureOf(view_.editor().currentProject().id);
    // A save refused over a file changed elsewhere wrote nothing either.
    const bool refused = store.saveConflictOf(view_.editor().currentProject().id).has_value();
    const SaveStatus status =
        saveStatus(store.isSaving().value(), failure.has_value() || refused, view_.editor().hasUnsavedChanges().value(),
                   store.lastSaveTimeOf(view_.editor().currentProject().id), view_.wallClockNow());
    // StatusIcon is local to this file, so the header declares the member as a plain QWidget. The
    // cast relies on the constructor having put a StatusIcon there.
    static_cast<StatusIcon*>(statusIcon_)->show(status.kind);
    const model::EditorPalette& palette = model::editorPalette();
    const QColor textColor =
        status.kind == SaveStatus::Kind::failed
            ? kFailedRed
            : color(status.kind == SaveStatus::Kind::unsaved ? palette.accent : palette.tertiaryText);
    statusText_->setStyleSheet(QStringLiteral("color: %1;").arg(textColor.name()));
    statusText_->setText(QString::fromStdString(status.text));
    statusText_->setVisible(status.kind != SaveStatus::Kind::none);
    // Only a failure has a folder and a reason to tell; a conflict by itself leaves the tooltip
    // empty, and the empty string also clears an older one. The two-argument arg() fills both
    // places in one pass, so a %2 inside a folder name is not taken for a placeholder.
    const QString why =
        failure ? QStringLiteral("Could not save in %1: %2")
                      .arg(QString::fromStdString(failure->folder.string()), QString::fromStdString(failure->reason))
                : QString();
    statusText_->setToolTip(why);
    statusIcon_->setToolTip(why);
}

void EditorHeaderBar::paintEvent(QPaintEvent*) {
    const model::EditorPalette& palette = model::editorPalette();
    QPainter painter(this);
    painter.fillRect(rect(), color(palette.barBackground));
    painter.fillRect(QRect(0, height() - 1, width(), 1), color(palette.hairline));
}

// Double-click and Escape are consumed by returning true. Focus changes are only reported and then
// passed on, because the field needs them itself, for instance to show its cursor.
bool EditorHeaderBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == name_ && event->type() == QEvent::MouseButtonDblClick) {
        view_.beginProjectRename();
        return true;
    }
    if (watched == field_) {
        // The type is tested before the cast, since only key events are QKeyEvents. Consuming
        // Escape also keeps it from travelling up to the widgets around the field.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            view_.cancelProjectRename();
            return true;
        }
        if (event->type() == QEvent::FocusOut)
            view_.projectNameFocusChanged(false);
        if (event->type() == QEvent::FocusIn)
            view_.projectNameFocusChanged(true);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace glimra::editor_window
