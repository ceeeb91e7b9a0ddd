#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Glimra/app/core/app_state.h"
#include "Glimra/app/core/application_relauncher.h"
#include "Glimra/app/core/audio_menu_state.h"
#include "Glimra/app/core/content_view.h"
#include "Glimra/app/core/saved_project_store.h"
#include "Glimra/app/core/updater_manager.h"
#include "Glimra/app/editor_view_factory.h"
#include "Glimra/app/main_window.h"
#include "Glimra/app/sources_section.h"

class QApplication;

namespace glimra::app {

// The application: its long-lived state (the shared AppState, the updater and the Audio menu's
// state), its one window (which also tells when the sound server goes away and comes back), and
// what happens as it quits: the store writes a project that waits for
// the autosave before the event loop ends.
// Thread: GUI; create it after the QApplication.
class GlimraApp {
public:
    // What the recorder window's content runs on; without it the window shows a placeholder.
    struct RecorderWindow {
        dispatch::Dispatcher& dispatcher;
        RecorderEngine& engine;
        model::AppSettings& settings;
        model::ProjectManager& projectManager;
        ContentView::EditorFactory makeEditor;
        EditorViewFactory editorViews = placeholderEditorViewFactory();
        // The Sources card's content; the card keeps its placeholder without it.
        SourcesViewFactory sourcesView = {};
        // Where a quit without asking keeps the edits it cannot save (ContentView::Dependencies).
        std::filesystem::path recoveryFolder = model::RecoveredProjects::folderIn(FolderLocations::fromEnvironment());
        // Whether an export outside the loaded editor runs, which the quit asks about
        // (ContentView::Dependencies); none: no such export.
        std::function<bool()> otherExportRunning = {};
    };

    struct Services {
        SavedProjectStore& projects;
        audio::AudioDeviceList& audioDevices;
        MicrophoneChoiceSetting microphoneSetting;
        UserDefaultsStore& defaults;
        NotificationCenter& notifications;
        std::unique_ptr<UpdaterBackend> updater;
        std::optional<RecorderWindow> recorder = std::nullopt;
    };

    // Sets the Fusion style and the dark palette on the application.
    GlimraApp(QApplication& application, Services services);
    ~GlimraApp();

    MainWindow& window() { return *window_; }
    UpdaterManager& updaterManager() { return updater_; }
    AudioMenuState& audioMenuState() { return audioMenu_; }
    // The recorder window's state; null without its services.
    ContentView* contentView() { return content_.get(); }

    // The reaction to quitting; runs from QCoreApplication::aboutToQuit.
    void handleWillTerminate();
    // The system asks the program to end (`why`: a stop signal): the window quits without asking
    // anything, once the running take is saved and the open project written
    // (ContentView::quitWithoutAsking), and the event loop then ends (with exitStatus()). Every open
    // dialog ends as if dismissed; the quit's own questions are answered as no one there would.
    // The desktop session's request to save (commitDataRequest) saves and quits nothing
    // (ContentView::saveWithoutAsking).
    void quitWithoutAsking(const std::string& why);
    // The program's status once the event loop has ended with `loopStatus`: a failure where edits
    // were lost as it quit (ContentView::lostEdits), else `loopStatus`, 0 after every quit that lost
    // nothing.
    int exitStatus(int loopStatus) const;

private:
    SavedProjectStore& projects_;
    AppState& appState_;
    UpdaterManager updater_;
    AudioMenuState audioMenu_;
    std::unique_ptr<ApplicationRelauncher> relauncher_;
    std::unique_ptr<ContentView> content_;  // outlives the window's widgets
    std::unique_ptr<MainWindow> window_;
    dispatch::Subscription soundServerNotices_;
};

}  // namespace glimra::app
