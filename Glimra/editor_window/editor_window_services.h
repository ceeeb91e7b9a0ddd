#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>

class QWidget;

// What the editor window asks of the desktop and of the export, behind small interfaces so that
// tests run without dialogs, a file browser or an encoder.
//
// Thread: GUI, for every call and completion.
namespace glimra::editor_window {

// The open and save panels.
class FilePanels {
public:
    virtual ~FilePanels() = default;
    // A movie file (any movie, MPEG-4 or QuickTime) to open; nothing when the user cancels. Modal.
    virtual std::optional<std::filesystem::path> chooseVideoFile(QWidget* parent, const QString& message) = 0;
    // Where to export to (QuickTime or MPEG-4 movie), starting from `suggested` (its folder and its
    // file name); nothing when the user cancels. Modal.
    virtual std::optional<std::filesystem::path> chooseExportDestination(QWidget* parent,
                                                                         const std::filesystem::path& suggested) = 0;
};

// The desktop's file dialogs.
class DialogFilePanels final : public FilePanels {
public:
    std::optional<std::filesystem::path> chooseVideoFile(QWidget* parent, const QString& message) override;
    std::optional<std::filesystem::path> chooseExportDestination(QWidget* parent,
                                                                 const std::filesystem::path& suggested) override;
};

// Shows a file in the desktop's file browser. `done`, when given, learns whether a file browser
// could be asked to show it.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    virtual void reveal(const std::filesystem::path& file, std::function<void(bool shown)> done) = 0;
};

// Opens the folder that holds the file in the desktop's file browser.
class FolderOpeningRevealer final : public FileRevealer {
public:
    void reveal(const std::filesystem::path& file, std::function<void(bool shown)> done) override;
};

// The export of the open project to one movie file. While it runs the editor publishes
// isExporting and exportProgress; `done` gets nothing on success or the error's sentence. The
// destination changes only once the new file is complete. `done` runs on the main thread, also
// after the sheet that started it has gone.
class ProjectExporter {
public:
    virtual ~ProjectExporter() = default;
    virtual void exportProject(const std::filesystem::path& destination,
                               std::function<void(std::optional<std::string> error)> done) = 0;
};

// The regions of the editor window that other parts of the application fill in; until they do,
// each is a placeholder of its frame.
enum class EditorPanelKind {
    layoutInspector,
    autoZoomInspector,
    backgroundInspector,
    filtersPanel,
    effectsPanel,
    transitionsPanel,
    effectSettingsPanel,
    canvasExportSheet,
};

}  // namespace glimra::editor_window
