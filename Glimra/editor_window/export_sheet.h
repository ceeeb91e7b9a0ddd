#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>

#include "Glimra/editor_window/editor_window_services.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace glimra::editor {
class TimelineEditor;
}

// The sheet that exports the open project to one movie file: the project's quality and format
// (written into the project at once; where no recording is as large as the chosen quality, the
// sheet says which smaller frame the movie will have, in a room kept for that note so that the
// buttons under it never move), then a destination, then the export with
// its progress. On
// success the sheet says the export is done, names the file and offers to show it in the file
// browser (and says so when no file browser can); on failure the error stands above the pickers and
// the sheet stays. Nothing at the destination is removed beforehand: the export replaces a file
// there only once the new one is complete, and a folder or a file the project reads is refused.
//
// Thread: GUI. The export's completion does nothing to a sheet that has gone.
namespace glimra::editor_window {

class ExportSheet final : public QDialog {
public:
    // Window-modal to the parent's window. The editor and the panels must outlive the sheet; a null
    // exporter reports that this build cannot export.
    ExportSheet(editor::TimelineEditor& editor, FilePanels& panels, std::shared_ptr<ProjectExporter> exporter,
                std::shared_ptr<FileRevealer> revealer, QWidget* parent);

    // The "Export" button's action.
    void startExport();

    const std::optional<std::string>& exportError() const { return exportError_; }
    QComboBox& qualityPicker() { return *quality_; }
    QComboBox& formatPicker() { return *format_; }
    QPushButton& exportButton() { return *export_; }
    QPushButton& cancelButton() { return *cancel_; }
    QLabel& errorLabel() { return *error_; }
    // Says which frame the movie will have when the recordings hold it below the chosen quality.
    QLabel& frameNote() { return *frameNote_; }
    QProgressBar& progressBar() { return *progress_; }
    QLabel& percentLabel() { return *percent_; }
    // Whether the exporting state (progress only) shows.
    bool showsProgress() const;
    // The file the last export wrote, while the sheet shows it as done.
    const std::optional<std::filesystem::path>& exportedFile() const { return exportedFile_; }
    QLabel& doneLabel() { return *doneText_; }
    QLabel& revealNote() { return *revealNote_; }
    QPushButton& showButton() { return *show_; }
    QPushButton& doneButton() { return *done_; }
    // The "Show in Files" button's action.
    void showExportedFile();

private:
    // Makes the sheet the active window again, once the destination chooser has closed.
    void takeKeyboardBack();
    void setExportError(std::optional<std::string> error);
    void setExportedFile(std::filesystem::path file);
    void refresh();
    void refreshFrameNote();

    editor::TimelineEditor& editor_;
    FilePanels& panels_;
    std::shared_ptr<ProjectExporter> exporter_;
    std::shared_ptr<FileRevealer> revealer_;
    std::optional<std::string> exportError_;
    std::optional<std::filesystem::path> exportedFile_;
    QWidget* idle_;
    QWidget* exporting_;
    QWidget* finished_;
    QLabel* doneText_;
    QLabel* revealNote_;
    QPushButton* show_;
    QPushButton* done_;
    QLabel* error_;
    QLabel* frameNote_;
    QComboBox* quality_;
    QComboBox* format_;
    QPushButton* cancel_;
    QPushButton* export_;
    QProgressBar* progress_;
    QLabel* percent_;
};

}  // namespace glimra::editor_window
