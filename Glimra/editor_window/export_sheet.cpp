/*
 * Builds the export sheet as three pages, one shown at a time: pickers, progress and result.
 * refresh() picks the page from the editor's published export state and the stored result file,
 * and it runs after each change of project, export state or progress. The pickers write straight
 * into the project, and refresh() reads the project back into them. startExport() checks the
 * project, asks for a destination, checks that too and hands it to the exporter, whose completion
 * stores either an error or the finished file.
 */
#include "Glimra/editor_window/export_sheet.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Glimra/editor/timeline_editor.h"
#include "Glimra/editor_window/core/export_rules.h"
#include "Glimra/editor_window/core/value_texts.h"
#include "Glimra/editor_window/enum_text.h"
#include "Glimra/export/export_frame_plan.h"
#include "Glimra/inspectors/rack_painting.h"
#include "Glimra/render/canvas_render_size.h"
#include "platform/foundation/folder_locations.h"
#include "platform/ui/published_signal.h"

namespace glimra::editor_window {
namespace {

using model::ExportFormat;
using model::VideoQuality;

// The position in this array and in kFormats is also the row in the picker: the pickers are filled
// in this order and a chosen row indexes the array, so row 1 means hd1080. refresh() walks both
// arrays with one counter up to 3, so a case added to either needs that loop changed as well.
constexpr VideoQuality kQualities[] = {VideoQuality::hd720, VideoQuality::hd1080, VideoQuality::uhd4k};
constexpr ExportFormat kFormats[] = {ExportFormat::mov, ExportFormat::mp4, ExportFormat::prores};
// The bar counts in whole steps, so this sets how finely it moves: a progress of 0.375 stands at
// step 375.
constexpr int kProgressSteps = 1000;
constexpr int kSheetWidth = 300;
constexpr int kSheetHeight = 250;

// Shared by the constructor, which measures the sentence, and refreshFrameNote(), which shows it,
// so the room kept is measured on the same wording.
QString frameNoteText(int width, int height) {
    return QStringLiteral("The movie will be %1 \u00D7 %2: no recording is larger.").arg(width).arg(height);
}

}  // namespace

// Creates all three pages up front and binds the editor's published values last, because refresh()
// dereferences widgets from each page.
ExportSheet::ExportSheet(editor::TimelineEditor& editor, FilePanels& panels, std::shared_ptr<ProjectExporter> exporter,
                         std::shared_ptr<FileRevealer> revealer, QWidget* parent)
    : QDialog(parent),
      editor_(editor),
      panels_(panels),
      exporter_(std::move(exporter)),
      revealer_(std::move(revealer)) {
    setWindowTitle(QStringLiteral("Export Video"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kSheetWidth, kSheetHeight);
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(20);
    // The content stands in the middle of the sheet, not bunched at its top.
    stack->addStretch(1);
    auto* title = new QLabel(QStringLiteral("Export Video"), this);
    title->setFont(inspectors::rackFont(13, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    stack->addWidget(title);

    exporting_ = new QWidget(this);
    auto* progressStack = new QVBoxLayout(exporting_);
    progressStack->setSpacing(12);
    progress_ = new QProgressBar(exporting_);
    progress_->setRange(0, kProgressSteps);
    progress_->setTextVisible(false);
    percent_ = new QLabel(exporting_);
    percent_->setFont(inspectors::rackFont(11, QFont::Normal));
    percent_->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    percent_->setAlignment(Qt::AlignCenter);
    progressStack->addWidget(progress_);
    progressStack->addWidget(percent_);
    stack->addWidget(exporting_);

    idle_ = new QWidget(this);
    auto* idle = new QVBoxLayout(idle_);
    // Without margins of its own the page is as wide as the sheet less the outer layout's margins,
    // which is the width used below and in refresh() to work out wrapped heights.
    idle->setContentsMargins(0, 0, 0, 0);
    error_ = new QLabel(idle_);
    error_->setFont(inspectors::rackFont(11, QFont::Normal));
    error_->setStyleSheet(QStringLiteral("color: #FF3B30;"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    idle->addWidget(error_);
    auto* pickers = new QFormLayout;
    quality_ = new QComboBox(idle_);
    for (const VideoQuality quality : kQualities)
        quality_->addItem(enumText(quality));
    format_ = new QComboBox(idle_);
    for (const ExportFormat format : kFormats)
        format_->addItem(enumText(format));
    pickers->addRow(QStringLiteral("Quality"), quality_);
    pickers->addRow(QStringLiteral("Format"), format_);
    idle->addLayout(pickers);
    frameNote_ = new QLabel(idle_);
    frameNote_->setFont(inspectors::rackFont(11, QFont::Normal));
    frameNote_->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    frameNote_->setAlignment(Qt::AlignCenter);
    frameNote_->setWordWrap(true);
    // The note's room stays while it is hidden, as high as the longest note needs: the buttons under
    // it stand where they stood when it comes, and a click aimed at them lands.
    QSizePolicy notePolicy = frameNote_->sizePolicy();
    notePolicy.setRetainSizeWhenHidden(true);
    frameNote_->setSizePolicy(notePolicy);
    const QMargins margins = stack->contentsMargins();
    // Five wide digits on each side stand in for the longest size. The height is that of the
    // wrapped text: with outer margins of 10 on both sides it is measured at 280. The text is
    // cleared again once the height is fixed.
    frameNote_->setText(frameNoteText(88888, 88888));
    frameNote_->setMinimumHeight(frameNote_->heightForWidth(kSheetWidth - margins.left() - margins.right()));
    frameNote_->clear();
    idle->addWidget(frameNote_);
    // `activated` comes from a user's choice and not from setCurrentIndex(), so refresh() can set
    // the row without writing to the project.
    connect(quality_, &QComboBox::activated, this, [this](int index) {
        editor_.changeProjectWithoutUndo([index](model::TimelineProject& p) { p.quality = kQualities[index]; });
    });
    connect(format_, &QComboBox::activated, this, [this](int index) {
        editor_.changeProjectWithoutUndo([index](model::TimelineProject& p) { p.exportFormat = kFormats[index]; });
    });
    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("Cancel"), idle_);
    export_ = new QPushButton(QStringLiteral("Export"), idle_);
    export_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(export_, &QPushButton::clicked, this, &ExportSheet::startExport);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(export_);
    buttons->addStretch(1);
    idle->addLayout(buttons);
    stack->addWidget(idle_);

    finished_ = new QWidget(this);
    auto* finished = new QVBoxLayout(finished_);
    finished->setContentsMargins(0, 0, 0, 0);
    finished->setSpacing(8);
    doneText_ = new QLabel(finished_);
    doneText_->setFont(inspectors::rackFont(11, QFont::Normal));
    doneText_->setAlignment(Qt::AlignCenter);
    doneText_->setWordWrap(true);
    doneText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    finished->addWidget(doneText_);
    revealNote_ = new QLabel(finished_);
    revealNote_->setFont(inspectors::rackFont(11, QFont::Normal));
    revealNote_->setStyleSheet(QStringLiteral("color: #FF9F0A;"));
    revealNote_->setAlignment(Qt::AlignCenter);
    revealNote_->setWordWrap(true);
    revealNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden explicitly, so that showing the result page does not bring up an empty note;
    // showExportedFile() shows it when there is something to say.
    revealNote_->hide();
    finished->addWidget(revealNote_);
    auto* doneButtons = new QHBoxLayout;
    show_ = new QPushButton(QStringLiteral("Show in Files"), finished_);
    done_ = new QPushButton(QStringLiteral("Done"), finished_);
    connect(show_, &QPushButton::clicked, this, &ExportSheet::showExportedFile);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    doneButtons->addStretch(1);
    doneButtons->addWidget(show_);
    doneButtons->addWidget(done_);
    doneButtons->addStretch(1);
    finished->addLayout(doneButtons);
    stack->addWidget(finished_);
    stack->addStretch(1);

    // Any of the three values can change the page, the pickers or the note, so each one leads to
    // the same full refresh.
    ui::bindPublished<model::TimelineProject>(editor_.project(), this, [this](const auto&) { refresh(); });
    ui::bindPublished<bool>(editor_.isExporting(), this, [this](bool) { refresh(); });
    ui::bindPublished<double>(editor_.exportProgress(), this, [this](double) { refresh(); });
}

// Reads the editor's state rather than a flag of the sheet, so an export that this sheet did not
// start shows its progress too.
bool ExportSheet::showsProgress() const {
    return editor_.isExporting().value();
}

// Passing nothing clears the earlier message. The label changes only through refresh(), which also
// fits the sheet's height to the sentence.
void ExportSheet::setExportError(std::optional<std::string> error) {
    exportError_ = std::move(error);
    refresh();
}

// Switches the sheet to its result page. The text is set before refresh() because the height is
// computed from it, and the folder is taken before `file` is moved away.
void ExportSheet::setExportedFile(std::filesystem::path file) {
    const std::filesystem::path folder = file.parent_path();
    // Both values go into one arg() call, which fills the places in a single pass: a file named
    // "take %2.mov" keeps its "%2" instead of having the folder put there.
    doneText_->setText(
        QStringLiteral("The export is done:\n\u201C%1\u201D\nin %2")
            .arg(QString::fromStdString(file.filename().string()), QString::fromStdString(folder.string())));
    revealNote_->hide();
    exportedFile_ = std::move(file);
    // A dialog has one default button, so this takes Return away from "Export", which is now on a
    // hidden page.
    done_->setDefault(true);
    refresh();
}

void ExportSheet::showExportedFile() {
    if (!exportedFile_)
        return;
    if (!revealer_) {
        revealNote_->setText(QStringLiteral("No file manager can show it here."));
        revealNote_->show();
        return;
    }
    // A revealer may answer during the call or later. The guarded pointer turns null when the
    // sheet is destroyed, so a late answer touches nothing.
    const QPointer<ExportSheet> sheet(this);
    revealer_->reveal(*exportedFile_, [sheet](bool shown) {
        if (!sheet || shown)
            return;
        sheet->revealNote_->setText(
            QStringLiteral("No file manager could show it. Open the folder above to find the file."));
        sheet->revealNote_->show();
    });
}

// The note shows only when a frame could be planned and it falls below the chosen quality; with no
// planned frame it stays hidden.
void ExportSheet::refreshFrameNote() {
    const model::TimelineProject& project = editor_.currentProject();
    const std::optional<model::Size> frame = exporter::plannedExportFrame(project);
    const bool held = frame && render::isBelowQuality(*frame, project.quality);
    frameNote_->setVisible(held);
    if (held)
        frameNote_->setText(frameNoteText(int(frame->width), int(frame->height)));
}

// Derives the whole display from current state, so it can be called at any time and repeatedly. A
// running export wins over a stored result: the result page waits until isExporting is false, even
// if exportedFile_ is already set.
void ExportSheet::refresh() {
    const bool exporting = editor_.isExporting().value();
    const bool finished = !exporting && exportedFile_.has_value();
    exporting_->setVisible(exporting);
    finished_->setVisible(finished);
    idle_->setVisible(!exporting && !finished);
    // The keyboard goes to the part shown: left on the hidden "Export" button it would take Return
    // there and ask for another destination.
    if (const QWidget* focused = focusWidget(); isVisible() && (!focused || !focused->isVisible())) {
        // The progress page has no button, so the sheet itself takes the focus there and still
        // hears Escape.
        if (finished)
            done_->setFocus(Qt::OtherFocusReason);
        else if (!exporting)
            export_->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
    }
    const double progress = editor_.exportProgress().value();
    // A NaN would pass through clamp and has no valid conversion to int, so a value that is not
    // finite counts as 0. Otherwise 0.4567 gives step 456, and 1.2 is held at 1000.
    progress_->setValue(std::isfinite(progress) ? static_cast<int>(std::clamp(progress, 0.0, 1.0) * kProgressSteps)
                                                : 0);
    percent_->setText(QString::fromStdString(exportPercentText(progress)));
    error_->setVisible(exportError_.has_value());
    error_->setText(QString::fromStdString(exportError_.value_or("")));
    const model::TimelineProject& project = editor_.currentProject();
    // The size note stands on the idle page only: it is planned afresh when that page shows, not on
    // each progress step of an export.
    if (!exporting && !finished)
        refreshFrameNote();
    // A long sentence (a file's name, a folder) wraps onto as many lines as it needs, and the sheet
    // grows to hold them: no line of it is cut.
    const QMargins margins = layout()->contentsMargins();
    // Going back to 0 without an error gives up the room that an earlier long sentence took.
    error_->setMinimumHeight(exportError_ ? error_->heightForWidth(kSheetWidth - margins.left() - margins.right()) : 0);
    // The order matters: invalidate() drops cached sizes so that the minimum reflects the new
    // texts, the height is set from it, and activate() lays the pages out at once. A minimum of
    // 310 makes the sheet 310 high, one of 200 leaves it at 250.
    layout()->invalidate();
    setFixedHeight(std::max(kSheetHeight, layout()->totalMinimumSize().height()));
    layout()->activate();
    // Setting the rows here mirrors the project, so the pickers stay silent meanwhile and no
    // listener takes it for a change.
    const QSignalBlocker blockQuality(quality_), blockFormat(format_);
    for (int i = 0; i < 3; ++i) {
        if (kQualities[i] == project.quality)
            quality_->setCurrentIndex(i);
        if (kFormats[i] == project.exportFormat)
            format_->setCurrentIndex(i);
    }
}

void ExportSheet::takeKeyboardBack() {
    // The chooser, and its question whether to replace a file that is there, had the keyboard; as
    // they close, the window manager may give it to another window or to none, and the sheet would
    // then hear no key (Escape, the quit shortcut) until clicked.
    if (!isVisible())
        return;
    raise();
    activateWindow();
    // A focused widget that is still visible keeps the focus; the sheet takes it only when there
    // is none.
    if (const QWidget* focused = focusWidget(); !focused || !focused->isVisible())
        setFocus(Qt::ActiveWindowFocusReason);
}

// Each early return leaves the sheet on its pickers, with a message unless the user cancelled.
void ExportSheet::startExport() {
    setExportError(std::nullopt);
    const model::TimelineProject& project = editor_.currentProject();
    if (!hasExportableVideoTrack(project)) {
        setExportError(kNoVideoTrackMessage);
        return;
    }
    const std::filesystem::path folder = exportFolderOf(project, FolderLocations::fromEnvironment().movies);
    const auto destination = panels_.chooseExportDestination(this, suggestedExportDestination(project, folder));
    // Comes before the check for a cancelled chooser, since the keyboard must return in that case
    // too.
    takeKeyboardBack();
    if (!destination)
        return;
    // The project is read again because the modal chooser runs an event loop in which it may have
    // changed.
    if (auto refused = exportDestinationError(*destination, editor_.currentProject())) {
        setExportError(std::move(refused));
        return;
    }
    if (!exporter_) {
        setExportError("This build of Glimra cannot export movies.");
        return;
    }
    const QPointer<ExportSheet> sheet(this);
    // The callback keeps its own copy of the path, as `destination` ends with this function while
    // the export may still run.
    exporter_->exportProject(*destination, [sheet, file = *destination](std::optional<std::string> error) {
        if (!sheet)
            return;
        if (error)
            sheet->setExportError(std::move(error));
        else
            sheet->setExportedFile(file);
    });
}

}  // namespace glimra::editor_window
