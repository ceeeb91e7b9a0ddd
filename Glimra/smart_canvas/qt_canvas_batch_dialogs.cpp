/*
 * Shows the batch export's folder chooser and alerts as modal Qt dialogs. Both hold their caller
 * until the user answers, and both ask parent() at that moment which widget to open over.
 */
#include "Glimra/smart_canvas/qt_canvas_batch_dialogs.h"

#include <system_error>

#include <QFileDialog>
#include <QMessageBox>

#include "platform/foundation/folder_locations.h"
#include "platform/ui/file_reveal.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/window_fit.h"

namespace glimra::smart_canvas {

using ui::qText;

std::optional<std::filesystem::path> QtCanvasBatchDialogs::chooseFolder(std::string_view message) {
    // Where Quick Export saves: the Movies folder (the home folder while there is none).
    const FolderLocations folders = FolderLocations::fromEnvironment();
    // With an error_code, a folder that is missing or can't be examined counts as no directory
    // instead of throwing, so the chooser still opens, in the home folder.
    std::error_code error;
    const std::filesystem::path start =
        std::filesystem::is_directory(folders.movies, error) ? folders.movies : folders.home;
    const QString folder = QFileDialog::getExistingDirectory(
        parent(), qText(message), QString::fromStdString(start.string()), QFileDialog::ShowDirsOnly);
    // Qt returns an empty string when the user cancels.
    if (folder.isEmpty())
        return std::nullopt;
    return std::filesystem::path(folder.toStdString());
}

void QtCanvasBatchDialogs::alert(AlertStyle style, std::string_view message, std::string_view informative) {
    QMessageBox box(style == AlertStyle::warning ? QMessageBox::Warning : QMessageBox::Information, qText(message),
                    qText(message), QMessageBox::Ok, parent());
    box.setInformativeText(qText(informative));
    ui::leaveRoomForTitle(box);
    box.exec();
}

QWidget* QtCanvasBatchDialogs::parent() const {
    // A QPointer turns null when its widget is deleted; a sheet that is hidden but not yet deleted
    // is passed over too.
    if (sheet_ && sheet_->isVisible())
        return sheet_.data();
    return window_.data();
}

void QtCanvasBatchDialogs::revealFolder(const std::filesystem::path& folder) {
    ui::revealFolder(folder);
}

}  // namespace glimra::smart_canvas
