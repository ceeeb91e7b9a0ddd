#pragma once

#include <filesystem>

class QDBusConnection;

// Showing a folder or a file in the desktop's file manager.
//
// The file manager is asked over the session bus (org.freedesktop.FileManager1: ShowFolders for a
// folder, ShowItems for a file, which the file manager shows selected in its folder). When there is
// no session bus, or no file manager answers there, the folder is opened with the desktop's handler
// for folders instead (for a file: the folder it is in). Nothing is reported back: a reveal that
// finds no way at all to show the folder does nothing.
//
// Thread: GUI, after the QApplication exists. Both calls return at once; the bus call and the
// fallback that follows a refused call happen later, on the event loop.
namespace glimra::ui {

void revealFolder(const std::filesystem::path& folder);
void revealFile(const std::filesystem::path& file);

// The same through `bus` in place of the session bus (tests use a bus of their own).
void revealFolder(const std::filesystem::path& folder, const QDBusConnection& bus);
void revealFile(const std::filesystem::path& file, const QDBusConnection& bus);

}  // namespace glimra::ui
