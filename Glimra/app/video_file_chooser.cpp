/*
 * Sets up and runs the modal dialogs for importing videos and for saving a project copy. Each
 * function blocks until the dialog closes and hands back only paths: nothing is opened, read or
 * written here, and cancelling gives an empty result.
 */
#include "Glimra/app/video_file_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace glimra::app {

namespace {

// "Label (*.a *.A *.b *.B)".
QString nameFilter(const QString& label, std::initializer_list<const char*> extensions) {
    QStringList patterns;
    for (const char* extension : extensions) {
        const QString lower = QString::fromLatin1(extension);
        // Each extension adds two patterns: "mov" gives "*.mov" and "*.MOV".
        patterns << QStringLiteral("*.") + lower << QStringLiteral("*.") + lower.toUpper();
    }
    return label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

}  // namespace

QStringList videoFileNameFilters() {
    return {nameFilter(QStringLiteral("Movies"),
                       {"mov", "mp4", "m4v", "mkv", "webm", "avi", "mpg", "mpeg", "vob", "ts", "mts", "m2ts", "qt"}),
            nameFilter(QStringLiteral("MPEG-4 movies"), {"mp4", "m4v"}),
            nameFilter(QStringLiteral("QuickTime movies"), {"mov", "qt"})};
}

std::vector<std::filesystem::path> chooseVideoFiles(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Import Video Files"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // Qt's own dialog is needed because the message below is added to its widget layout, which a
    // platform dialog does not offer. Should that layout not be a grid, the message is left out
    // and choosing still works.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The chooser's message, under its own controls.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(
            new QLabel(QStringLiteral("Select one or two video files (camera + screen recording)"), &dialog),
            grid->rowCount(), 0, 1, grid->columnCount());
    dialog.setNameFilters(videoFileNameFilters());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    std::vector<std::filesystem::path> files;
    for (const QString& file : dialog.selectedFiles())
        files.emplace_back(file.toStdString());
    return files;
}

std::optional<std::filesystem::path> chooseProjectCopyFile(QWidget* parent, const std::string& suggestedName) {
    QFileDialog dialog(parent, QStringLiteral("Save Project Elsewhere"));
    // Save mode accepts a name that does not exist yet, and Qt asks before an existing file is
    // chosen for replacement.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(QStringLiteral("Glimra project (*.glimra)"));
    // A name typed without a suffix gets this one: "Demo" becomes "Demo.glimra".
    dialog.setDefaultSuffix(QStringLiteral("glimra"));
    dialog.setDirectory(QDir::homePath());
    dialog.selectFile(QString::fromStdString(suggestedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

}  // namespace glimra::app
