#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QStringList>

class QWidget;

namespace glimra::app {

// The import's modal file chooser: "Import Video Files", one or more movie files, no folders. The
// chosen files in the chooser's order; none when cancelled.
// Thread: GUI.
std::vector<std::filesystem::path> chooseVideoFiles(QWidget* parent);

// The save panel for a copy of a project that cannot be saved in the projects folder: "Save Project
// Elsewhere", a Glimra project file, starting in the home folder with `suggestedName`. None when
// cancelled.
std::optional<std::filesystem::path> chooseProjectCopyFile(QWidget* parent, const std::string& suggestedName);

// The chooser's file type filters: movies of every container the import reads (camcorder and disc
// files included), then MPEG-4 and QuickTime movies alone. Each extension in lower and upper case,
// as cameras name their files in capitals.
QStringList videoFileNameFilters();

}  // namespace glimra::app
