#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace glimra::app
