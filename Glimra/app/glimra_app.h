#pragma once

#include <memory>

#include "Glimra/app/core/app_state.h"
#include "Glimra/app/core/audio_menu_state.h"
#include "Glimra/app/core/saved_project_store.h"
#include "Glimra/app/core/updater_manager.h"
#include "Glimra/app/main_window.h"

class QApplication;

namespace glimra::app {

// The application: its long-lived state (the shared AppState, the updater and the Audio menu's
// state), its one window, and what happens as it quits: the store writes a project that waits for
// the autosave before the event loop ends.
// Thread: GUI; create it after the QApplication.
class GlimraApp {
public:
    struct Services {
        SavedProjectStore& projects;
        audio::AudioDeviceList& audioDevices;
        MicrophoneChoiceSetting microphoneSetting;
        UserDefaultsStore& defaults;
        NotificationCenter& notifications;
        std::unique_ptr<UpdaterBackend> updater;
    };

    // Sets the Fusion style and the dark palette on the application.
    GlimraApp(QApplication& application, Services services);
    ~GlimraApp();

    MainWindow& window() { return *window_; }
    UpdaterManager& updaterManager() { return updater_; }
    AudioMenuState& audioMenuState() { return audioMenu_; }

    // The reaction to quitting; runs from QCoreApplication::aboutToQuit.
    void handleWillTerminate();

private:
    SavedProjectStore& projects_;
    AppState& appState_;
    UpdaterManager updater_;
    AudioMenuState audioMenu_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace glimra::app
