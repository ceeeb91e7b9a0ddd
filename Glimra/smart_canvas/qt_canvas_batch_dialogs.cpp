#include "Glimra/smart_canvas/qt_canvas_batch_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "platform/ui/file_reveal.h"
#include "platform/ui/qt_text.h"

namespace glimra::smart_canvas {

using ui::qText;

std::optional<std::filesystem::path> QtCanvasBatchDialogs::chooseFolder(std::string_view message) {
    const QString folder =
        QFileDialog::getExistingDirectory(parent(), qText(message), QString(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return std::filesystem::path(folder.toStdString());
}

void QtCanvasBatchDialogs::alert(AlertStyle style, std::string_view message, std::string_view informative) {
    QMessageBox box(style == AlertStyle::warning ? QMessageBox::Warning : QMessageBox::Information, qText(message),
                    qText(message), QMessageBox::Ok, parent());
    box.setInformativeText(qText(informative));
    box.exec();
}

QWidget* QtCanvasBatchDialogs::parent() const {
    if (sheet_ && sheet_->isVisible())
        return sheet_.data();
    return window_.data();
}

void QtCanvasBatchDialogs::revealFolder(const std::filesystem::path& folder) {
    ui::revealFolder(folder);
}

}  // namespace glimra::smart_canvas
