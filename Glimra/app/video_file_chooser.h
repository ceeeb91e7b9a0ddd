#pragma once

#include <filesystem>
#include <vector>

class QWidget;

namespace glimra::app {

// The import's modal file chooser: "Import Video Files", one or more movie files, no folders. The
// chosen files in the chooser's order; none when cancelled.
// Thread: GUI.
std::vector<std::filesystem::path> chooseVideoFiles(QWidget* parent);

}  // namespace glimra::app
