/*
 * Shows the canvas export sheet's state and passes the user's actions back to it. Clicks and
 * picker choices go to the sheet, and the subscription brings its state to apply, which updates
 * the Export button, chooses the page and closes the dialog. Closing takes the same round trip:
 * the request goes to the sheet, and the dialog goes away once the state says dismissed. forEditor
 * assembles the sheet's services around an editor and hands back a dialog ready to show.
 */
#include "Glimra/smart_canvas/smart_canvas_export_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/smart_canvas/canvas_export_progress_view.h"
#include "Glimra/smart_canvas/canvas_picker_view.h"
#include "Glimra/smart_canvas/canvas_pill_button.h"
#include "Glimra/smart_canvas/canvas_sheet_look.h"
#include "Glimra/smart_canvas/core/smart_canvas_renderer.h"
#include "Glimra/smart_canvas/qt_canvas_batch_dialogs.h"
#include "platform/ui/symbol_icons.h"

namespace glimra::smart_canvas {
SmartCanvasExportDialog::SmartCanvasExportDialog(std::shared_ptr<SmartCanvasExportSheet> sheet, QWidget* parent)
    : QDialog(parent), sheet_(std::move(sheet)) {
    setWindowTitle("Canvas Export");
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, canvasSheetBackground());
    palette.setColor(QPalette::Base, canvasSheetBackground());
    palette.setColor(QPalette::WindowText, canvasWhite(1));
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(makeCanvasDivider(this));
    content_ = new QStackedWidget(this);
    // The binding takes no share in the sheet's ownership. It relies on sheet_ to keep the sheet
    // alive while the picker is in use.
    const std::weak_ptr<SmartCanvasExportSheet> weakSheet = sheet_;
    CanvasChoiceBinding binding{
        .get = [weakSheet] { return weakSheet.lock()->state().value().choice; },
        .set = [weakSheet](CanvasChoice choice) { weakSheet.lock()->setChoice(std::move(choice)); },
    };
    picker_ = new CanvasPickerView(std::move(binding), canvasSheetFormatGroups(), content_);
    progress_ = new CanvasExportProgressView(content_);
    content_->addWidget(picker_);
    content_->addWidget(progress_);
    column->addWidget(content_, 1);

    // Subscribed last, because apply uses the button, both pages and the stack, which must exist
    // by the time a state arrives.
    subscription_ = sheet_->state().subscribe([this](const CanvasSheetState& state) { apply(state); });
}

// The services hold the editor, the settings and the dispatcher by reference or plain pointer, so
// all three must outlive the sheet, which can itself outlive the dialog.
SmartCanvasExportDialog* SmartCanvasExportDialog::forEditor(editor::TimelineEditor& editor,
                                                            model::AppSettings& settings,
                                                            dispatch::Dispatcher& dispatcher,
                                                            std::function<void()> dismiss, QWidget* parent) {
    SmartCanvasExportSheet::Services services;
    services.project = [&editor]() -> const model::TimelineProject& { return editor.currentProject(); };
    services.settings = &settings;
    services.dispatcher = &dispatcher;
    services.exporter = makeCanvasExporter(dispatcher);
    // The sheet needs these dialogs before its own dialog exists. They start with the parent
    // window alone and learn of the dialog through setSheet below.
    const auto dialogs = std::make_shared<QtCanvasBatchDialogs>(parent);
    services.dialogs = dialogs;
    services.dismiss = std::move(dismiss);
    auto* dialog = new SmartCanvasExportDialog(SmartCanvasExportSheet::make(std::move(services)), parent);
    dialogs->setSheet(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

QWidget* SmartCanvasExportDialog::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    auto* icon = new QLabel(header);
    icon->setPixmap(ui::symbolPixmap("rectangle.3.group", canvasAccent(), 22, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(makeCanvasLabel("Canvas Export", canvasFont(CanvasTextStyle::headline), canvasWhite(1), header));
    titles->addWidget(makeCanvasLabel("Record once. Get every format.", canvasFont(CanvasTextStyle::caption),
                                      canvasWhite(0.55), header));
    row->addLayout(titles);
    row->addStretch(1);

    // Created without a title; apply sets it from the number of selected formats.
    exportButton_ = new CanvasPillButton(QString(), canvasFont(CanvasTextStyle::caption, QFont::Medium),
                                         QMargins(14, 6, 14, 6), 8, header);
    connect(exportButton_, &QAbstractButton::clicked, this, [this] { sheet_->startBatchExport(); });
    row->addWidget(exportButton_, 0, Qt::AlignVCenter);
    closeButton_ = new CanvasPillButton("Close", canvasFont(CanvasTextStyle::caption), QMargins(6, 4, 6, 4), 0, header);
    closeButton_->setColors(Qt::transparent, canvasWhite(0.85));
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { sheet_->dismiss(); });
    row->addWidget(closeButton_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* SmartCanvasExportDialog::currentContent() const {
    return content_->currentWidget();
}

void SmartCanvasExportDialog::reject() {
    // A first Escape finds dismissed still false and just tells the sheet. Once the state is
    // dismissed, the base class does the closing.
    if (sheet_->state().value().dismissed)
        QDialog::reject();
    else
        sheet_->dismiss();  // closes the dialog through the state
}

void SmartCanvasExportDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Asked for at each show and not in the constructor, so a dialog hidden and shown again asks
    // the sheet anew.
    sheet_->fillDefaultLayouts();
}

void SmartCanvasExportDialog::apply(const CanvasSheetState& state) {
    const size_t count = state.choice.selectedFormats.size();
    const QString title = QString::fromStdString(exportButtonTitle(count));
    // A state may differ in progress alone; comparing first spares the header a new layout when
    // the title is the same.
    if (exportButton_->text() != title) {
        exportButton_->setText(title);
        exportButton_->updateGeometry();
    }
    // With no format selected the button stays in place but is faint and can't be clicked.
    exportButton_->setEnabled(count > 0);
    exportButton_->setColors(count > 0 ? canvasAccent() : canvasWhite(0.1), canvasWhite(1));
    exportButton_->setVisible(!state.isExporting);
    if (state.isExporting) {
        progress_->refresh(state.choice.selectedFormats, state.exportProgress);
        content_->setCurrentWidget(progress_);
    } else {
        picker_->refresh(state.choice);
        content_->setCurrentWidget(picker_);
    }
    // Calls the base class directly, past the override above. A dialog that isn't visible is left
    // alone, so a dismissed state arriving again after the close does nothing.
    if (state.dismissed && isVisible())
        QDialog::reject();
}

}  // namespace glimra::smart_canvas
