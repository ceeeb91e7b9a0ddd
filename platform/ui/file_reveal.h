#pragma once

#include <filesystem>
#include <functional>

class QDBusConnection;

// Showing a folder or a file in the desktop's file manager.
//
// The file manager is asked over the session bus (org.freedesktop.FileManager1: ShowFolders for a
// folder, ShowItems for a file, which the file manager shows selected in its folder). When there is
// no session bus, or no file manager answers there, the folder is opened with the desktop's handler
// for folders instead (for a file: the folder it is in), as openFolder does. `done`, when given, learns whether either
// way was taken: false when no file manager answered and no handler for folders could be started,
// so that the caller can say so in its window. A handler that starts and then fails on its own is
// not seen.
//
// Thread: GUI, after the QApplication exists. Both calls return at once; the bus call and the
// fallback that follows a refused call happen later, on the event loop.
namespace glimra::ui {

using RevealDone = std::function<void(bool shown)>;

// Opens the folder with the desktop's handler for folders: xdg-open, found in PATH, started on its
// own with the folder's absolute path (as one argument, no shell) and with no signal blocked or
// ignored. Whether it could be started; it returns at once and is not waited for.
bool openFolder(const std::filesystem::path& folder);

void revealFolder(const std::filesystem::path& folder, RevealDone done = {});
void revealFile(const std::filesystem::path& file, RevealDone done = {});

// The same through `bus` in place of the session bus (tests use a bus of their own).
void revealFolder(const std::filesystem::path& folder, const QDBusConnection& bus, RevealDone done = {});
void revealFile(const std::filesystem::path& file, const QDBusConnection& bus, RevealDone done = {});

}  // namespace glimra::ui
