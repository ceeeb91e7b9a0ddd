/*
 * Asks for movie paths through Qt's modal file dialogs and opens the folder that holds a given
 * file. Both choosers reduce the dialog's outcome to one optional path, which is empty when the
 * dialog was not accepted or holds no selection. The revealer hands its result to a callback
 * before it returns.
 */
#include "Glimra/editor_window/editor_window_services.h"

#include <QFileDialog>

#include "platform/ui/file_reveal.h"

namespace glimra::editor_window {
namespace {

const QString kMovieFilter = QStringLiteral("Movies (*.mov *.mp4 *.m4v *.qt)");

}  // namespace

std::optional<std::filesystem::path> DialogFilePanels::chooseVideoFile(QWidget* parent, const QString& message) {
    QFileDialog dialog(parent, message);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(kMovieFilter);
    dialog.setLabelText(QFileDialog::LookIn, message);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

std::optional<std::filesystem::path> DialogFilePanels::chooseExportDestination(QWidget* parent,
                                                                               const std::filesystem::path& suggested) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("QuickTime movie (*.mov)"), QStringLiteral("MPEG-4 movie (*.mp4)")});
    // The comparison is case-sensitive: "clip.mp4" starts on the MPEG-4 filter, while "clip.MP4"
    // and "clip.mov" leave the first filter, QuickTime, selected.
    if (suggested.extension() == ".mp4")
        dialog.selectNameFilter(QStringLiteral("MPEG-4 movie (*.mp4)"));
    if (suggested.has_parent_path())
        dialog.setDirectory(QString::fromStdString(suggested.parent_path().string()));
    dialog.selectFile(QString::fromStdString(suggested.filename().string()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

// `done` may be empty; otherwise it runs inside this call, so a caller must be ready for it before
// reveal() returns.
void FolderOpeningRevealer::reveal(const std::filesystem::path& file, std::function<void(bool shown)> done) {
    const bool shown = ui::openFolder(file.parent_path());
    if (done)
        done(shown);
}

}  // namespace glimra::editor_window
