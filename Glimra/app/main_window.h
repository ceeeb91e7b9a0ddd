#pragma once

#include <functional>
#include <memory>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>

#include "Glimra/app/core/app_state.h"
#include "Glimra/app/core/audio_menu_state.h"
#include "Glimra/app/core/saved_project_store.h"
#include "Glimra/app/core/updater_manager.h"

namespace glimra::app {

// The application's one top-level window and its menus:
//   File   "Open Recent" (rebuilt from the store each time it opens), "Quit" (closes the window, as
//          its close button does: the application ends with its last window). Its shortcut also
//          works in every sheet shown over the window (a dialog of its own, which would otherwise
//          take the keys away from the window's menus); alerts and file choosers keep their keys.
//   Audio  the microphones and outputs (rebuilt whenever the devices or the choices change)
//   Help   "About Glimra", "Check for Updates..." (enabled while the updater can check)
// It opens at 480 x 780 with a placeholder until its content (the recorder and the editor) is set.
// Thread: GUI.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kStartWidth = 480;
    static constexpr int kStartHeight = 780;

    struct Services {
        SavedProjectStore& projects;
        AppState& appState;
        UpdaterManager& updater;
        AudioMenuState& audio;
    };

    explicit MainWindow(Services services, QWidget* parent = nullptr);

    QMenu* openRecentMenu() const { return openRecent_; }
    QMenu* audioMenu() const { return audio_; }
    QAction* checkForUpdatesAction() const { return checkForUpdates_; }
    QAction* quitAction() const { return quit_; }

    // Puts the window's content in place of the placeholder; the window takes ownership.
    void setContent(QWidget* content);
    // Asked when the window is about to close (its close button, "Quit"): false keeps it open for
    // now. Without a guard the window closes at once.
    void setCloseGuard(std::function<bool()> guard) { closeGuard_ = std::move(guard); }
    // Closes the window, through its guard, and ends the application once it has closed.
    void closeAndQuit();

    void rebuildOpenRecentMenu();
    void rebuildAudioMenu();
    // The box "About Glimra" shows: the logo, the name and the application's version.
    std::unique_ptr<QMessageBox> makeAboutBox();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Gives each sheet shown over the window the Quit action.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void showAbout();

    Services services_;
    QMenu* openRecent_ = nullptr;
    QMenu* audio_ = nullptr;
    QAction* checkForUpdates_ = nullptr;
    QAction* quit_ = nullptr;
    std::function<bool()> closeGuard_;
};

}  // namespace glimra::app
